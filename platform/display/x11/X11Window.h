// A window on the X display, made by the layer or adopted (the root window,
// a host's window by its id). Events come on one connection, drawing goes on
// another, used only with the window locked, so that reading events never
// waits behind a present. Presenting sends the changed boxes of the backing
// store, with MIT-SHM where the server offers it, and areas of one value as
// fills; it never waits for the server without a bound.
#pragma once

#include "Display.h"
#include "X11ColorMap.h"
#include "X11Connection.h"
#include "X11ServerImage.h"

#include <string>

namespace display::x11 {

class X11Window final : public DisplayWindow {
 public:
  X11Window() = default;
  ~X11Window() override;

  // adopted: the id of a window someone else made, or 0 for a new top-level
  // window at `frame` (root coordinates). False with a one-line message.
  bool Make(unsigned long adopted, BRect frame, const char* title, bool fullscreen, std::string& error);

  void Show() override;
  void Hide() override;
  // The image in shared memory is the backing store itself when the module
  // draws in the visual's own format.
  render::Surface SharedBacking(color_space space) override;
  // Called with the window locked, which is what keeps the drawing
  // connection to one thread at a time.
  void Present(const render::Surface& backing, const render::BoxList& dirty) override;
  // Ready once the server has read the shared image of the last present,
  // where a present copies into it.
  bool ReadyToPresent() override;
  [[nodiscard]] bool PresentsFills() const override { return fImage.Image() != nullptr; }
  // XFillRectangles with the value as the server's pixel.
  void PresentFill(const render::Surface& backing, const render::BoxList& boxes, uint32 value) override;
  // The refresh period of the monitor under the window (RandR), or 60 Hz's.
  [[nodiscard]] bigtime_t PresentInterval() const override { return fRefreshPeriod; }
  [[nodiscard]] int EventDescriptor() const override { return ConnectionNumber(fEvents.display); }
  bool NextEvent(InputEvent& out) override;

 private:
  // How long a present waits for the server to have read the shared image;
  // beyond it the server is taken to be busy, and presenting goes on later.
  static constexpr bigtime_t kCompletionWait = 50000;

  static Bool IsCompletion(::Display*, XEvent* event, XPointer self);
  // A request found the window gone: whoever owned it destroyed it.
  [[nodiscard]] bool WindowGone() const { return fDraw.goneDrawable == fWindow; }
  // True once the completion of the last shared put has come; waits at most
  // `timeout` for it, and never once the window is gone.
  bool AwaitCompletion(bigtime_t timeout);
  // Sends the puts of what is unsent, from the backing store, the last one
  // asking for a completion if `completes`; false when there was nothing.
  bool PutUnsent(const render::Surface& backing, bool completes);
  // The server's pixel for a value stored in the given colour space.
  [[nodiscard]] unsigned long ServerPixel(color_space space, uint32 value) const;

  Connection fEvents;
  Connection fDraw;
  ::Window fWindow = 0;
  bool fOwn = false;
  int32 fWidth = 0, fHeight = 0;
  Visual* fVisual = nullptr;
  int fDepth = 0;
  Colormap fColormap = 0;
  color_space fSpace = B_NO_COLOR_SPACE;
  GC fGC = nullptr;
  ServerImage fImage;
  int fCompletion = -1;
  bool fAwaitingCompletion = false;
  render::BoxList fUnsent;  // changes not yet sent, a region: the server was still reading the image
  render::BoxList fMerged;
  // The last fill's value and its server pixel, which may take a conversion to find.
  color_space fFillSpace = B_NO_COLOR_SPACE;
  uint32 fFillValue = 0;
  unsigned long fFillPixel = 0;
  bool fFillsUnflushed = false;
  render::BoxList fSent;  // the boxes of one present, kept so that presenting never allocates
  Atom fDeleteWindow = 0;
  ServerColorMap fColors;  // on an 8-bit display
  bigtime_t fRefreshPeriod = 16667;
};

}  // namespace display::x11
