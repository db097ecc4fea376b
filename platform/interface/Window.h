// A window on the display: a looper whose thread takes the display's events,
// a tree of views, and a backing store in the screen's colour space. Views
// draw into the backing store; Sync hands the part that changed to the
// display, which presents it at its own pace.
#pragma once

#include "Display.h"
#include "DrawingTarget.h"
#include "InterfaceDefs.h"
#include "Looper.h"
#include "PixelBuffer.h"
#include "Rect.h"
#include "Region.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class BView;

class BWindow : public BLooper, private DrawingTarget {
 public:
  // frame: the window's content area in screen coordinates.
  BWindow(BRect frame, const char* title, window_type type = B_TITLED_WINDOW, uint32 flags = 0,
          uint32 workspace = 0);
  // A window around one the display already has (the root window, a given id).
  BWindow(BRect frame, const char* title, std::unique_ptr<display::DisplayWindow> adopted);
  ~BWindow() override;

  void Show();
  void Hide();
  void Quit() override;

  [[nodiscard]] BRect Frame() const { return fFrame; }
  [[nodiscard]] BRect Bounds() const { return BRect(0, 0, fFrame.Width(), fFrame.Height()); }
  [[nodiscard]] const char* Title() const { return fTitle.c_str(); }

  void AddChild(BView* view, BView* sibling = nullptr);
  bool RemoveChild(BView* view);
  [[nodiscard]] int32 CountChildren() const;
  [[nodiscard]] BView* ChildAt(int32 index) const;
  [[nodiscard]] BView* FindView(const char* name) const;

  // Draws what is waiting to be drawn, at once. The caller holds the lock.
  void UpdateIfNeeded();

  [[nodiscard]] BView* CurrentFocus() const { return fFocus; }
  // Gives the focus to the view (or to none), telling the view that loses
  // it and the one that gains it through MakeFocus.
  void SetFocusView(BView* view);
  // The next navigable view after the focus, or the one before it; from no
  // focus, the first or the last. Tab and Shift+Tab do this.
  void MoveFocus(bool backwards);
  void ForgetView(BView* view);

  // Host side. The frame observer is called at each Sync, on the drawing
  // thread with the window locked, with the backing store. The input
  // observer sees every display event first.
  using FrameObserver = std::function<void(const render::Surface& frame)>;
  using InputObserver = std::function<void(const display::InputEvent& event)>;
  void SetFrameObserver(FrameObserver observer);
  void SetInputObserver(InputObserver observer);
  [[nodiscard]] status_t InitCheck() const { return fStatus; }
  [[nodiscard]] const render::Surface& BackingStore() const { return fBackingStore; }
  [[nodiscard]] display::DisplayWindow* DisplaySide() const { return fDisplayWindow.get(); }
  // Hands an event to the window's thread as if the display had sent it.
  void InjectInput(const display::InputEvent& event);
  // While on, and the display shows none of the window's frames (its output
  // is off, or the window is hidden from view), the window's thread keeps
  // the lock: a thread that draws waits in Lock, and spends nothing on
  // frames nobody would see, until a frame is shown again or this is turned
  // off. Off by default. Turning it off lets such a thread go at once:
  // whoever waits for that thread to end turns it off first.
  void HoldDrawingWhileUnseen(bool hold);

 private:
  void Init(std::unique_ptr<display::DisplayWindow> displayWindow);
  void Dispatch(const display::InputEvent& event);
  // Hands what changed to the display: at once where it presents every
  // frame. Else once a present interval, and only when the display is
  // ready: the drawing thread presents when the interval is over and the
  // display is ready, without waiting for it; the window's thread presents
  // what a burst of drawing left behind (its timer), or what waited for the
  // display (after the display's events). This is the one pacer.
  void Present();
  // On the window's thread, after display events: presents what waits, if
  // it is due and the display has become ready.
  void PresentWhenReady();
  void PresentNow(bigtime_t now);
  // The box to present, fills and pixels together, where that is cheaper; else empty.
  [[nodiscard]] render::HalfOpenBox FillsWithPixels() const;
  void ArmPresentTimer(bigtime_t wait);
  [[nodiscard]] bool HasUnpresented() const {
    return fUnpresented.CountRects() > 0 || fUnpresentedFill.CountRects() > 0;
  }

  // DrawingTarget
  [[nodiscard]] const render::Surface& TargetSurface() const override { return fBackingStore; }
  void DidDraw(const render::HalfOpenBox& box) override;
  void DidFill(const render::HalfOpenBox& box, uint32 value) override;
  [[nodiscard]] bool Holds(const render::HalfOpenBox& box, uint32 value) const override;
  // The box is to be presented (its pixels changed, or are to be shown again).
  void ToPresent(const render::HalfOpenBox& box);
  void Synchronize() override;
  void InvalidateBox(const render::HalfOpenBox& box) override;
  [[nodiscard]] render::HalfOpenBox UpdateClip() const override { return fUpdateArea; }
  [[nodiscard]] BWindow* TargetWindow() override { return this; }

  // BLooper
  [[nodiscard]] int EventDescriptor() const override;
  void DispatchDisplayEvents() override;
  [[nodiscard]] int TimerDescriptor() const override { return fPresentTimer; }
  void TimerFired() override;
  [[nodiscard]] bool KeepsLock() override;

  BRect fFrame;
  std::string fTitle;
  status_t fStatus = 0;
  std::shared_ptr<display::Display> fDisplay;
  std::unique_ptr<display::DisplayWindow> fDisplayWindow;
  render::PixelBuffer fBacking;        // the backing store's memory, unless the display lends some
  render::Surface fBackingStore;
  BView* fTopView = nullptr;
  // What changed since the last Sync, for displays that take every frame.
  BRegion fDirty;
  // What changed since the last present, for displays that present at an
  // interval: the pixels to send, and the area that holds one fill value
  // throughout (where the display draws fills). The two never overlap.
  BRegion fUnpresented;
  BRegion fUnpresentedFill;
  uint32 fFillValue = 0;
  bool fPresentsFills = false;
  int fPresentTimer = -1;    // a timerfd, for displays that present at an interval
  bool fPresentArmed = false;
  bigtime_t fLastPresent = 0;  // when the last present was due
  bool fPixelsShown = false;   // since Show, a present has sent pixels (not fills alone)
  // The backing store is as it was made, all zero bytes, but where fills of
  // zero went (a fresh store needs no black painted into it, nor its pages touched).
  bool fUntouched = true;
  BRegion fInvalid;
  render::HalfOpenBox fUpdateArea;  // where views may draw: all of the store, but during an update
  bool fUpdatePosted = false;
  bool fShown = false;
  std::atomic<bool> fHoldWhileUnseen{false};
  bool fHoldAsked = false;  // the window's thread was asked to keep the lock, and has not let it go since
  BView* fFocus = nullptr;
  BView* fMouseView = nullptr;
  FrameObserver fFrameObserver;
  InputObserver fInputObserver;
};
