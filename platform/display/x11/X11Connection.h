// One connection to the X server, with what the layer needs to know of it:
// the default screen, visual, depth and colour map, whether MIT-SHM can be
// used, and the errors of its requests. Xlib reports errors to one handler
// for the whole process; each connection keeps its own, so that threads on
// other connections never see them. Errors never end the process: the
// layer looks at them where it needs to.
#pragma once

#include "GraphicsDefs.h"

#include <X11/Xlib.h>

#include <atomic>
#include <string>

namespace display::x11 {

struct Connection {
  ::Display* display = nullptr;
  int screen = 0;
  Visual* visual = nullptr;
  int depth = 0;
  color_space space = B_NO_COLOR_SPACE;
  bool shared = false;  // MIT-SHM: a server on this machine that offers it
  Colormap colormap = 0;
  // The last error of a request on this connection, and the last drawable
  // that a request found gone (BadWindow, BadDrawable).
  std::atomic<int> error{0};
  std::atomic<unsigned long> goneDrawable{0};

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Connects to $DISPLAY; false with a one-line message.
  bool Open(std::string& message);
};

}  // namespace display::x11
