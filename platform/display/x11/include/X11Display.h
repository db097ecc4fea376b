// The X11 back end: the main screen is the area of the X screen that the
// host's window covers (a monitor, a window, the root), with (0, 0) at that
// area's top-left corner, so that the view's coordinates are the screen's.
// Its pixels are captured from the root window, or from a pixmap someone
// filled for us, or are a picture its owner gives; windows present the
// changed part of their backing store with MIT-SHM where the server offers
// it. No wait on the server is without a bound: a server that stops reading
// or answering holds no thread. This is the back end's one public header;
// its parts are beside it in x11/.
#pragma once

#include "Display.h"
#include "ScreenPicture.h"

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace display {

namespace x11 {
struct Connection;
}  // namespace x11

// A monitor showing part of a root window.
struct X11Monitor {
  std::string name;  // RandR's name for it ("DP-1"), or its place where it has none
  BRect frame;       // in its root's coordinates
  int screen = 0;    // the X screen whose root it shows
};

class X11Display final : public Display {
 public:
  // Opens the display named by $DISPLAY; null with a one-line message.
  static std::shared_ptr<X11Display> Open(std::string& error);
  // What the process says, after its name, when the server goes in the middle
  // of a call: Xlib then ends the process, with status 1. Empty: nothing.
  static void SetBrokenConnectionLine(const std::string& line);
  ~X11Display() override;

  // The root window's frame.
  [[nodiscard]] BRect RootFrame() const;
  [[nodiscard]] unsigned long RootWindowId() const;
  // The number of the X screen the display opened ($DISPLAY's).
  [[nodiscard]] int ScreenNumber() const;
  // The monitors of the display's screen, left to right then top to bottom:
  // RandR 1.5's monitors; where the server has none, the CRTCs in use (one
  // per place: clones are one); without RandR, Xinerama's heads; else the
  // whole root as one.
  [[nodiscard]] std::vector<X11Monitor> Monitors() const;
  // Those of every screen of the server, the display's own first. A server
  // may drive its monitors as separate X screens, a root window each, which
  // windows never cross.
  [[nodiscard]] std::vector<X11Monitor> EveryScreensMonitors() const;
  // The display's name as $DISPLAY would give it with another screen as
  // the default one (":0.1"): what a process on that screen opens.
  [[nodiscard]] std::string NameWithScreen(int screen) const;
  // The same of any display name: host:display.screen, where the host may
  // hold colons (an IPv6 address) and dots, and the screen may be left out.
  [[nodiscard]] static std::string NameWithScreen(std::string display, int screen);
  // Monitors that come and go while the run goes on: asks the server to
  // tell of changes to each screen's size, its CRTCs and its outputs. False
  // where it has no RandR.
  bool WatchMonitors();
  // Takes the keyboard: every key comes to this connection, whichever
  // window has the focus, until it closes. False while another client holds
  // the keyboard (an open menu), or where the server does not answer.
  bool HoldKeyboard();
  // Readable when the server has told something.
  [[nodiscard]] int Descriptor() const;
  // What the server told since the last call.
  struct Told {
    bool monitors = false;  // they may have changed, and the server answers (one that stopped cannot be asked)
    bool key = false;       // a key was pressed, with the keyboard held
  };
  // Takes in what the server told, without waiting. False once the connection is gone.
  bool Dispatch(Told& told);

  // The part of the root window that is the main screen, and the colour
  // space the module runs in (the visual's unless set).
  void SetScreenArea(BRect rootArea);
  void SetColorSpace(color_space space);
  // Takes the screen's pictures from a drawable (a pixmap of the screen
  // area's size) instead of the root.
  void SetScreenSource(unsigned long drawable);
  // Takes them from a picture instead (see ScreenPicture).
  void SetScreenPicture(const render::Surface& picture);
  // A pixmap of the screen area's size and the display's depth, for a helper to fill.
  unsigned long CreateScreenPixmap();

  [[nodiscard]] BRect ScreenFrame() const override;
  [[nodiscard]] color_space ScreenColorSpace() const override;
  status_t CaptureScreen(const render::Surface& into, BRect area) override;
  // A new top-level window at the given frame, in root coordinates.
  std::unique_ptr<DisplayWindow> OpenWindow(BRect frame, const char* title) override;
  // As OpenWindow, with the reason in `error` when no window could be had.
  std::unique_ptr<DisplayWindow> OpenWindow(BRect frame, const char* title, std::string& error);
  // A window full screen over the screen area; `frame` is set to its bounds.
  std::unique_ptr<DisplayWindow> OpenFullscreenWindow(const char* title, BRect& frame, std::string& error);
  // A window someone else made: the root, or one given by its id; with
  // `part` (in the window's coordinates), only that part of it is drawn in.
  // `frame`, where given, is set to the window's frame in root coordinates
  // at the size it is drawn at. A host's window drawn in whole tells each
  // new size its owner gives it as a Resized event.
  std::unique_ptr<DisplayWindow> AdoptWindow(unsigned long window, std::optional<BRect> part, std::string& error,
                                             BRect* frame = nullptr);

 private:
  X11Display() = default;
  [[nodiscard]] std::vector<X11Monitor> MonitorsOf(int screen) const;
  std::unique_ptr<DisplayWindow> MakeWindow(unsigned long adopted, BRect frame, const char* title, bool fullscreen,
                                            std::string& error);

  std::unique_ptr<x11::Connection> fMain;
  mutable std::mutex fLock;
  BRect fArea;
  color_space fSpace = B_NO_COLOR_SPACE;
  unsigned long fSource = 0;
  int fRandREvents = -1;  // the first of RandR's event codes, once watched
  bool fKeyboardHeld = false;
  ScreenPicture fPicture;
};

}  // namespace display
