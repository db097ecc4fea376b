// A window on the X display, made by the layer or adopted (the root window,
// or a host's window by its id, whole or a part of it). Events come on one
// connection, drawing goes on another, used only with the window locked, so
// that reading events never waits behind a present. Presenting sends the
// changed boxes of the backing store, with MIT-SHM where the server offers
// it, and areas of one value as fills. It never waits for the server: it is
// ready only once the server has read the last shared image and the socket
// has room for the next requests.
#pragma once

#include "Display.h"
#include "X11ColorMap.h"
#include "X11Connection.h"
#include "X11SegmentWarmUp.h"
#include "X11ServerImage.h"

#include <string>
#include <vector>

namespace display::x11 {

class X11Window final : public DisplayWindow {
 public:
  struct Placement {
    unsigned long adopted = 0;  // the id of a window someone else made, or 0 for a new top-level one
    BRect frame;  // a new window: where, in root coordinates; an adopted one with `part`: the part drawn in
    bool part = false;
    const char* title = nullptr;
    bool fullscreen = false;
  };

  X11Window() = default;
  ~X11Window() override;

  // False with a one-line message.
  bool Make(const Placement& placement, std::string& error);

  void Show() override;
  void Hide() override;
  // The image in shared memory is the backing store itself when the module
  // draws in the visual's own format.
  render::Surface SharedBacking(color_space space) override;
  // Called with the window locked, which is what keeps the drawing
  // connection to one thread at a time.
  void Present(const render::Surface& backing, const render::BoxList& dirty) override;
  bool ReadyToPresent() override;
  // The completion comes on the drawing connection, which only a present reads.
  [[nodiscard]] bool TellsWhenReady() const override { return false; }
  // An X server tells no client when its monitor is off; but a window
  // unmapped under the saver, or one of whose ancestors is (iconified, on a
  // workspace not shown, a window manager's frame taken down, its host's
  // dialog iconified), shows nothing until all are mapped again; nor does
  // one that other windows cover whole (a locker over it). Where a
  // compositing manager draws the windows, the server counts none covered.
  [[nodiscard]] bool Unseen(bigtime_t) const override { return fUnmapped || fAncestorUnmapped || fCovered; }
  [[nodiscard]] bool PresentsFills() const override { return fImage.Image() != nullptr; }
  // XFillRectangles with the value as the server's pixel.
  void PresentFill(const render::Surface& backing, const render::BoxList& boxes, uint32 value) override;
  // The refresh period of the monitor under the window (RandR), or 60 Hz's.
  [[nodiscard]] bigtime_t PresentInterval() const override { return fRefreshPeriod; }
  [[nodiscard]] int EventDescriptor() const override;
  // With a Resized event for each new size of a host's window drawn in whole.
  bool NextEvent(InputEvent& out) override;
  // An adopted window's frame on its root, as it was when adopted.
  [[nodiscard]] BRect FrameOnRoot() const { return fFrameOnRoot; }

 private:
  static Bool IsCompletion(::Display*, XEvent* event, XPointer self);
  // Nothing can be shown any more: whoever owned the window destroyed it,
  // or the server closed the connection.
  [[nodiscard]] bool Gone() const;
  // True once the completion of the last shared put has been read; never
  // reads or waits.
  bool CompletionCame();
  // The server's pixel for a value stored in the given colour space.
  [[nodiscard]] unsigned long ServerPixel(color_space space, uint32 value) const;
  // The refresh period of the monitor under the window's middle, where the server answers.
  void ReadRefreshPeriod();
  // Asks to be told of the ancestors' maps and unmaps, and looks at each
  // once: at the start, and whenever the window or one of them is reparented.
  void WatchAncestors();
  // Takes in an ancestor's map or unmap; false when the event is of none.
  bool NoteAncestor(::Window window, bool mapped);
  void NoteAncestorsUnmapped();

  Connection fEvents;
  Connection fDraw;
  ::Window fWindow = 0;
  bool fOwn = false;
  bool fRoot = false;                // the root window, the desktop's, drawn in for a while
  int32 fOriginX = 0, fOriginY = 0;  // where the drawn part lies in the window
  int32 fWidth = 0, fHeight = 0;
  BRect fFrameOnRoot;
  bool fTellsResize = false;  // a host's window drawn in whole: its owner may give it another size
  Visual* fVisual = nullptr;
  int fDepth = 0;
  Colormap fColormap = 0;
  color_space fSpace = B_NO_COLOR_SPACE;
  GC fGC = nullptr;
  ServerImage fImage;
  SegmentWarmUp fWarmUp;  // the server's reading of the image's pages, a slice a present
  int fCompletion = -1;
  bool fAwaitingCompletion = false;
  int32 fPresentsUnread = 0;  // since the drawing connection was last read
  bool fDisconnected = false, fLostTold = false;
  bool fUnmapped = false;  // a host's window as it was adopted, then by its last UnmapNotify or MapNotify
  bool fCovered = false;   // by its last VisibilityNotify: fully obscured
  // The window's ancestors below the root (a window manager's frame, a
  // host's dialog), and whether each is mapped.
  struct Ancestor {
    ::Window window;
    bool mapped;
  };
  std::vector<Ancestor> fAncestors;
  bool fAncestorUnmapped = false;
  size_t fLastPayload = 0;  // the bytes the last present sent, to ask room for the next
  // The last fill's value and its server pixel, which may take a conversion to find.
  color_space fFillSpace = B_NO_COLOR_SPACE;
  uint32 fFillValue = 0;
  unsigned long fFillPixel = 0;
  bool fFillsUnflushed = false;
  Atom fDeleteWindow = 0;
  ServerColorMap fColors;  // on an 8-bit display
  bigtime_t fRefreshPeriod = 16667;
};

}  // namespace display::x11
