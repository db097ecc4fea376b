#include "Window.h"

#include "Assert.h"
#include "Errors.h"
#include "OS.h"
#include "OneShotTimer.h"
#include "RegionAlgebra.h"
#include "View.h"

#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <vector>

using render::HalfOpenBox;

BWindow::BWindow(BRect frame, const char* title, window_type type, uint32 flags, uint32 workspace)
    : BLooper(title), fFrame(frame), fTitle(title != nullptr ? title : ""), fDisplay(display::Current()) {
  Init(fDisplay->OpenWindow(frame, fTitle.c_str()));
}

BWindow::BWindow(BRect frame, const char* title, std::unique_ptr<display::DisplayWindow> adopted)
    : BLooper(title), fFrame(frame), fTitle(title != nullptr ? title : ""), fDisplay(display::Current()) {
  Init(std::move(adopted));
}

void BWindow::Init(std::unique_ptr<display::DisplayWindow> displayWindow) {
  fDisplayWindow = std::move(displayWindow);
  const HalfOpenBox box = HalfOpenBox::FromRect(Bounds());
  const color_space space = fDisplay->ScreenColorSpace();
  const render::Surface lent = fDisplayWindow ? fDisplayWindow->SharedBacking(space) : render::Surface{};
  if (lent.IsValid() && lent.width == box.Width() && lent.height == box.Height()) {
    fBackingStore = lent;
    fStatus = B_OK;
  } else {
    // Its pages are mapped in ahead, as any large buffer's are.
    fStatus = fBacking.Allocate(box.Width(), box.Height(), space);
    fBackingStore = fBacking.View();
  }
  if (fStatus == B_OK && !fDisplayWindow) fStatus = B_ERROR;
  fUpdateArea = fBackingStore.Box();
  if (fDisplayWindow && fDisplayWindow->PresentInterval() > 0) {
    fPresentTimer = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
    fPresentsFills = fPresentTimer >= 0 && fDisplayWindow->PresentsFills();
  }
  // The top view leaves the backing store (black at first) to the views in it.
  fTopView = new BView(Bounds(), "top view", B_FOLLOW_ALL, B_WILL_DRAW);
  fTopView->SetViewColor(B_TRANSPARENT_COLOR);
  fTopView->AttachTo(this, true);
}

BWindow::~BWindow() {
  Quit();
  delete fTopView;
  if (fPresentTimer >= 0) close(fPresentTimer);
}

void BWindow::Show() {
  if (!Lock()) return;
  if (!fShown) {
    fShown = true;
    fPixelsShown = false;
    if (fDisplayWindow) fDisplayWindow->Show();
    ToPresent(fBackingStore.Box());  // all of it, as it stands
    Run();
    InvalidateBox(fBackingStore.Box());
  }
  Unlock();
}

void BWindow::Hide() {
  if (!Lock()) return;
  if (fShown && fDisplayWindow) fDisplayWindow->Hide();
  fShown = false;
  Unlock();
}

void BWindow::Quit() {
  BLooper::Quit();
  if (fShown && fDisplayWindow) fDisplayWindow->Hide();
  fShown = false;
}

void BWindow::AddChild(BView* view, BView* sibling) { fTopView->AddChild(view, sibling); }
bool BWindow::RemoveChild(BView* view) { return fTopView->RemoveChild(view); }
int32 BWindow::CountChildren() const { return fTopView->CountChildren(); }
BView* BWindow::ChildAt(int32 index) const { return fTopView->ChildAt(index); }
BView* BWindow::FindView(const char* name) const { return fTopView->FindView(name); }

void BWindow::UpdateIfNeeded() {
  ZULP_ASSERT(IsLocked());
  if (fInvalid.CountRects() == 0) return;
  const HalfOpenBox area = HalfOpenBox::FromRect(fInvalid.Frame());
  fInvalid.MakeEmpty();
  fUpdateArea = area;
  fTopView->DrawTree(area);
  fUpdateArea = fBackingStore.Box();
  Present();
  fDirty.MakeEmpty();
}

void BWindow::InvalidateBox(const HalfOpenBox& box) {
  if (box.IsEmpty()) return;
  fInvalid.Include(box);
  if (!fUpdatePosted && fShown) {
    fUpdatePosted = PostTask([this] {
      fUpdatePosted = false;
      UpdateIfNeeded();
    });
  }
}

bool BWindow::Holds(const HalfOpenBox& box, uint32 value) const {
  return fUntouched && value == 0 && !box.IsEmpty();
}

void BWindow::DidDraw(const HalfOpenBox& box) {
  fUntouched = false;
  ToPresent(box);
}

void BWindow::ToPresent(const HalfOpenBox& box) {
  if (fPresentTimer < 0) {
    fDirty.Include(box);
    return;
  }
  fUnpresented.Include(box);
  if (fUnpresentedFill.CountRects() > 0) fUnpresentedFill.Exclude(box);
}

void BWindow::DidFill(const HalfOpenBox& box, uint32 value) {
  if (value != 0) fUntouched = false;
  if (!fPresentsFills) {
    ToPresent(box);
    return;
  }
  // One fill value a present: the area of an earlier one goes as pixels.
  if (value != fFillValue && fUnpresentedFill.CountRects() > 0) {
    fUnpresented.Include(&fUnpresentedFill);
    fUnpresentedFill.MakeEmpty();
  }
  fFillValue = value;
  fUnpresentedFill.Include(box);
  if (fUnpresented.CountRects() > 0) fUnpresented.Exclude(box);
}

void BWindow::Present() {
  if (!fShown || !fDisplayWindow) return;
  if (fPresentTimer < 0) {
    // A display that takes every frame (or a timer that could not be had): this frame, now.
    if (fDirty.CountRects() > 0) fDisplayWindow->Present(fBackingStore, fDirty.Boxes());
    return;
  }
  if (!HasUnpresented()) return;
  const bigtime_t now = system_time();
  if (!fHoldAsked && fHoldWhileUnseen && fDisplayWindow->Unseen(now)) {
    fHoldAsked = true;
    AskToKeepLock();
  }
  const bigtime_t due = fLastPresent + fDisplayWindow->PresentInterval();
  if (now >= due && fDisplayWindow->ReadyToPresent()) {
    PresentNow(now);
    return;
  }
  // The timer is the backstop for the last changes of a burst. Half an
  // interval late, so that a thread drawing faster than that presents by
  // itself and the window's thread sleeps.
  if (!fPresentArmed) ArmPresentTimer(std::max<bigtime_t>(due - now, 0) + fDisplayWindow->PresentInterval() / 2);
}

void BWindow::PresentWhenReady() {
  if (!fShown || !fDisplayWindow || fPresentTimer < 0 || !HasUnpresented()) return;
  const bigtime_t now = system_time();
  if (now >= fLastPresent + fDisplayWindow->PresentInterval() && fDisplayWindow->ReadyToPresent()) PresentNow(now);
}

void BWindow::PresentNow(bigtime_t now) {
  const bool pixels = fUnpresented.CountRects() > 0;
  if (const HalfOpenBox together = FillsWithPixels(); !together.IsEmpty()) {
    render::BoxList all;
    all.Append(together);
    fDisplayWindow->Present(fBackingStore, all);
  } else {
    if (fUnpresentedFill.CountRects() > 0) {
      fDisplayWindow->PresentFill(fBackingStore, fUnpresentedFill.Boxes(), fFillValue);
    }
    fDisplayWindow->Present(fBackingStore, fUnpresented.Boxes());
  }
  fUnpresented.MakeEmpty();
  fUnpresentedFill.MakeEmpty();
  const bigtime_t interval = fDisplayWindow->PresentInterval();
  if (!fPixelsShown) {
    // Until the first pixels beyond fills are shown, nothing holds a present
    // back: what the window first shows (the saver's first picture, after its
    // black) is not kept waiting a whole interval behind a fill.
    fPixelsShown = pixels;
    fLastPresent = pixels ? now : now - interval;
    if (fPresentArmed) ArmPresentTimer(fLastPresent + interval - now + interval / 2);
    return;
  }
  // Presents keep the display's pace: the next is due an interval after this
  // one was, unless this one came more than an interval late.
  const bigtime_t due = fLastPresent + interval;
  fLastPresent = now - due < interval ? due : now;
  // A backstop still armed for the changes just sent moves on to the next ones.
  if (fPresentArmed) ArmPresentTimer(fLastPresent + interval - now + interval / 2);
}

HalfOpenBox BWindow::FillsWithPixels() const {
  // A fill saves sending its pixels, but it is a request of its own. Small
  // fills close beside the drawing (a moving square's trail) cost less as
  // pixels in the one box around them all: the backing store holds their
  // value, and is up to date everywhere.
  if (fUnpresentedFill.CountRects() == 0 || fUnpresented.CountRects() == 0) return {};
  const render::Boxes fills = fUnpresentedFill.Boxes(), pixels = fUnpresented.Boxes();
  const double fillArea = render::AreaOf(fills), pixelArea = render::AreaOf(pixels);
  if (fillArea > pixelArea) return {};
  const HalfOpenBox around = render::Around(render::BoundingBox(fills), render::BoundingBox(pixels));
  // The two never overlap, so their areas add up.
  return render::IsCloseAround(around, fillArea + pixelArea) ? around : HalfOpenBox{};
}

void BWindow::ArmPresentTimer(bigtime_t wait) { fPresentArmed = ArmOneShotTimer(fPresentTimer, wait); }

void BWindow::TimerFired() {
  ClearOneShotTimer(fPresentTimer);
  fPresentArmed = false;
  if (!fShown || !fDisplayWindow || !HasUnpresented()) return;
  const bigtime_t now = system_time();
  const bigtime_t interval = fDisplayWindow->PresentInterval();
  const bigtime_t due = fLastPresent + interval;
  if (now < due) {
    ArmPresentTimer(due - now);
  } else if (!fDisplayWindow->ReadyToPresent()) {
    // The display has not taken the last frame yet: look again shortly,
    // unless its events will tell when it has.
    if (!fDisplayWindow->TellsWhenReady()) ArmPresentTimer(std::max<bigtime_t>(interval / 8, 1000));
  } else {
    PresentNow(now);
  }
}

void BWindow::HoldDrawingWhileUnseen(bool hold) {
  fHoldWhileUnseen = hold;
  // The window's thread looks again, and lets the lock go if it kept it.
  if (!hold) AskToKeepLock();
}

bool BWindow::KeepsLock() {
  const bool keep = fHoldWhileUnseen && fShown && fDisplayWindow && fDisplayWindow->Unseen(system_time());
  if (!keep) fHoldAsked = false;
  return keep;
}

void BWindow::Synchronize() {
  ZULP_ASSERT(IsLocked());  // a view syncs with its window locked
  Present();
  if (fFrameObserver) fFrameObserver(fBackingStore);
  fDirty.MakeEmpty();
}

void BWindow::SetFocusView(BView* view) {
  if (view == fFocus) return;
  BView* previous = fFocus;
  fFocus = view;
  // Each view hears of its own change, to show or hide its focus mark.
  if (previous != nullptr) previous->MakeFocus(false);
  if (view != nullptr) view->MakeFocus(true);
}

namespace {

// The navigable views under `view`, in the order Tab visits them: the
// order they were added, depth first.
void CollectNavigable(BView* view, std::vector<BView*>& into) {
  if (view->Flags() & B_NAVIGABLE) into.push_back(view);
  for (int32 i = 0; i < view->CountChildren(); ++i) CollectNavigable(view->ChildAt(i), into);
}

}  // namespace

void BWindow::MoveFocus(bool backwards) {
  std::vector<BView*> navigable;
  if (fTopView != nullptr) CollectNavigable(fTopView, navigable);
  if (navigable.empty()) return;
  const auto at = std::find(navigable.begin(), navigable.end(), fFocus);
  size_t next = 0;
  if (at == navigable.end()) {
    next = backwards ? navigable.size() - 1 : 0;
  } else {
    const size_t index = size_t(at - navigable.begin());
    next = backwards ? (index + navigable.size() - 1) % navigable.size() : (index + 1) % navigable.size();
  }
  SetFocusView(navigable[next]);
}

void BWindow::ForgetView(BView* view) {
  if (fFocus == view) fFocus = nullptr;
  if (fMouseView == view) fMouseView = nullptr;
}

void BWindow::SetFrameObserver(FrameObserver observer) {
  if (!Lock()) return;
  fFrameObserver = std::move(observer);
  Unlock();
}

void BWindow::SetInputObserver(InputObserver observer) {
  if (!Lock()) return;
  fInputObserver = std::move(observer);
  Unlock();
}

void BWindow::InjectInput(const display::InputEvent& event) {
  Run();
  PostTask([this, event] { Dispatch(event); });
}

int BWindow::EventDescriptor() const { return fDisplayWindow ? fDisplayWindow->EventDescriptor() : -1; }

void BWindow::DispatchDisplayEvents() {
  display::InputEvent event;
  while (fDisplayWindow && fDisplayWindow->NextEvent(event)) Dispatch(event);
  // The events may have made the display ready (a frame shown, a buffer released).
  PresentWhenReady();
}

void BWindow::Dispatch(const display::InputEvent& event) {
  using Kind = display::InputEvent::Kind;
  if (fInputObserver) fInputObserver(event);
  switch (event.kind) {
    case Kind::MouseDown: {
      BView* view = fTopView->ViewAt(event.where);
      if (view == nullptr || view == fTopView) break;
      fMouseView = view;
      if (view->Flags() & B_NAVIGABLE) view->MakeFocus(true);
      view->MouseDown(view->ConvertFromTarget(event.where));
      break;
    }
    case Kind::MouseMoved: {
      BView* view = fMouseView != nullptr ? fMouseView : fTopView->ViewAt(event.where);
      if (view != nullptr && view != fTopView) view->MouseMoved(view->ConvertFromTarget(event.where), B_INSIDE_VIEW);
      break;
    }
    case Kind::MouseUp:
      if (fMouseView != nullptr) fMouseView->MouseUp(fMouseView->ConvertFromTarget(event.where));
      fMouseView = nullptr;
      break;
    case Kind::KeyDown:
      // Tab, and Shift+Tab, move the focus on among the navigable views; with Control it is a view's key.
      if (event.bytes[0] == B_TAB && event.bytes[1] == '\0' && (event.modifiers & (B_CONTROL_KEY | B_COMMAND_KEY)) == 0) {
        MoveFocus((event.modifiers & B_SHIFT_KEY) != 0);
      } else if (fFocus != nullptr) {
        fFocus->KeyDown(event.bytes, int32(strnlen(event.bytes, sizeof event.bytes)));
      }
      break;
    case Kind::Exposed:
      // Shown again from the backing store, as it stands, at the display's pace.
      if (!fShown || !fDisplayWindow) return;
      if (fPresentTimer < 0) {
        fDisplayWindow->Present(fBackingStore, BRegion(event.area).Boxes());
      } else {
        const BRegion area(event.area);
        fUnpresented.Include(&area);
        if (fUnpresentedFill.CountRects() > 0) fUnpresentedFill.Exclude(&area);
        Present();
      }
      return;
    case Kind::CloseRequested:
    case Kind::WindowLost:
    case Kind::Resized:
      break;
  }
  UpdateIfNeeded();
}
