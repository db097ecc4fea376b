#include "X11Connection.h"

#include "X11Visual.h"

#include <X11/extensions/XShm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace display::x11 {
namespace {

// Every open connection, for the error handler: Xlib calls it with the
// display only. Nobody calls Xlib while holding this lock.
std::mutex gConnectionsLock;
std::vector<Connection*> gConnections;

int RecordError(::Display* display, XErrorEvent* event) {
  std::lock_guard guard(gConnectionsLock);
  for (Connection* connection : gConnections) {
    if (connection->display != display) continue;
    connection->error = event->error_code;
    if (event->error_code == BadWindow || event->error_code == BadDrawable) {
      connection->goneDrawable = event->resourceid;
    }
  }
  return 0;
}

// Before the first connection: Xlib for threads, and the errors to RecordError.
void PrepareXlib() {
  static const bool prepared = [] {
    XInitThreads();
    XSetErrorHandler(RecordError);
    return true;
  }();
  (void)prepared;
}

}  // namespace

Connection::~Connection() {
  if (display == nullptr) return;
  {
    std::lock_guard guard(gConnectionsLock);
    gConnections.erase(std::find(gConnections.begin(), gConnections.end(), this));
  }
  XCloseDisplay(display);
}

bool Connection::Open(std::string& message) {
  PrepareXlib();
  display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const char* name = std::getenv("DISPLAY");
    message = std::string("cannot open the X display '") + (name != nullptr ? name : "") + "'";
    return false;
  }
  {
    std::lock_guard guard(gConnectionsLock);
    gConnections.push_back(this);
  }
  screen = DefaultScreen(display);
  visual = DefaultVisual(display, screen);
  depth = DefaultDepth(display, screen);
  colormap = DefaultColormap(display, screen);
  space = SpaceOfVisual(display, visual, depth);
  int major = 0, minor = 0;
  Bool pixmaps = False;
  // Shared memory only works for a server on this machine.
  const char* name = DisplayString(display);
  const bool local = name != nullptr && (name[0] == ':' || std::strncmp(name, "unix:", 5) == 0);
  int opcode = 0, firstEvent = 0, firstError = 0;
  shared = local && XQueryExtension(display, "MIT-SHM", &opcode, &firstEvent, &firstError) &&
           XShmQueryVersion(display, &major, &minor, &pixmaps);
  return true;
}

}  // namespace display::x11
