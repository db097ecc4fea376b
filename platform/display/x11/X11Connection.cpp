#include "X11Connection.h"

#include "X11Visual.h"

#include <X11/Xlib-xcb.h>
#include <xcb/xcbext.h>
#include <X11/extensions/XShm.h>
#include <linux/sockios.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

// Xlib's interface for extensions, for _XSend; after the standard headers,
// as it defines min and max.
#include <X11/Xlibint.h>
#undef min
#undef max

extern char* program_invocation_short_name;

namespace display::x11 {
namespace {

// Every open connection, for the error handler: Xlib calls it with the
// display only. Nobody calls Xlib while holding this lock.
std::mutex gConnectionsLock;
std::vector<Connection*> gConnections;
// What belongs to a server that stopped answering (its connections, their
// GCs): never closed or freed, kept here so that its memory stays reachable
// until the process ends. The list itself is never destroyed, not even at exit.
std::vector<void*>& Abandoned() {
  static auto* kept = new std::vector<void*>;
  return *kept;
}
// Set once a server did not answer in time; every connection is then taken
// to be stalled (they all go to the one $DISPLAY).
std::atomic<bool> gServerStalled{false};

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

// The line ConnectionBroken says; never freed, as a handler may be reading it.
std::atomic<const char*> gBrokenLine{"the connection to the X server was broken"};

// The layer looks at a connection before it reads or writes, or (for a
// present's flush) the window's thread has looked at its other connection
// to the same server, so Xlib meets a broken one only when the server goes
// in between; Xlib then ends the process after this handler, which says so
// in the line the run would have said.
int ConnectionBroken(::Display*) {
  const char* line = gBrokenLine.load();
  if (*line != '\0') {
    std::fprintf(stderr, "%s: %s\n", program_invocation_short_name, line);
    std::fflush(stderr);
  }
  _exit(1);
}

// Before the first connection: Xlib for threads, and its errors to our handlers.
void PrepareXlib() {
  static const bool prepared = [] {
    XInitThreads();
    XSetErrorHandler(RecordError);
    XSetIOErrorHandler(ConnectionBroken);
    return true;
  }();
  (void)prepared;
}

}  // namespace

void Connection::SetBrokenLine(const std::string& line) {
  // The handler may read a line at any moment, from any thread, so none is
  // ever freed; each run over a window given a new size sets the same again.
  if (line == gBrokenLine.load()) return;
  gBrokenLine.store(strdup(line.c_str()));
}

Connection::~Connection() {
  if (display == nullptr) return;
  {
    std::lock_guard guard(gConnectionsLock);
    gConnections.erase(std::find(gConnections.begin(), gConnections.end(), this));
  }
  // Closing waits for the server; one that does not answer keeps the connection.
  if (Usable() && Answers(kAnswerWait)) {
    XCloseDisplay(display);
  } else {
    std::lock_guard guard(gConnectionsLock);
    Abandoned().push_back(display);
  }
}

bool Connection::Open(std::string& message) {
  PrepareXlib();
  display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const char* name = std::getenv("DISPLAY");
    if (name == nullptr || *name == '\0') {
      message = "cannot open the X display: DISPLAY is not set";
    } else {
      message = std::string("cannot open the X display '") + name + "'";
    }
    return false;
  }
  {
    std::lock_guard guard(gConnectionsLock);
    gConnections.push_back(this);
  }
  socklen_t length = sizeof fSendBuffer;
  if (getsockopt(ConnectionNumber(display), SOL_SOCKET, SO_SNDBUF, &fSendBuffer, &length) != 0) fSendBuffer = 0;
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
  // Asked through libXext, which keeps the answer for the connection: its
  // later calls ask the server no more. (A request of its own on a server
  // without the extension would print a warning; this one only tells.)
  shared = local && XShmQueryExtension(display) && XShmQueryVersion(display, &major, &minor, &pixmaps);
  // libXrandr's own question would keep memory it never frees where the
  // server has no RandR, so the server is asked directly.
  int opcode = 0, firstEvent = 0, firstError = 0;
  randr = XQueryExtension(display, "RANDR", &opcode, &firstEvent, &firstError);
  if (randr) randrEvents = firstEvent;
  return true;
}

bool Connection::HasRoomFor(size_t bytes) {
  if (gServerStalled) return false;
  if (fSendBuffer <= 0) return true;
  // xcb writes only once the socket polls writable, which a local socket
  // does while what waits in it is at most a quarter of its buffer; each
  // write's bookkeeping counts too. So: room for twice the bytes and Xlib's
  // own buffer within that quarter. A request larger than all of it waits
  // only for an empty socket.
  const size_t limit = size_t(fSendBuffer) / 4;
  const size_t wanted = std::min(2 * bytes + 16384, limit);
  std::lock_guard guard(fRoomLock);
  // The server only ever takes from the socket: it holds at most what it
  // held at the last look and what was granted since. That bound spares a
  // system call for most presents, which cost far more in a cold frame
  // than in a loop.
  if (fLooked && fQueuedAtLook + fGrantedSinceLook + wanted <= limit) {
    fGrantedSinceLook += 2 * bytes;
    return true;
  }
  int queued = 0;
  if (ioctl(ConnectionNumber(display), SIOCOUTQ, &queued) != 0) return true;
  fLooked = true;
  fQueuedAtLook = size_t(queued);
  const bool room = size_t(queued) + wanted <= limit || queued == 0;
  fGrantedSinceLook = room ? 2 * bytes : 0;
  return room;
}

void Connection::Send() {
  // XFlush would also read: two more system calls at every present.
  LockDisplay(display);
  _XSend(display, nullptr, 0);
  UnlockDisplay(display);
}

Connection::SocketState Connection::Look() const {
  pollfd socket = {ConnectionNumber(display), POLLIN, 0};
  if (poll(&socket, 1, 0) < 0) return {};
  return {(socket.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0, (socket.revents & POLLIN) != 0};
}

// Whatever the server sent before it closed the connection is not read: Xlib
// would read on into the end and end the process.
bool Connection::Broken() const { return Look().broken; }

void Connection::Abandon(GC gc) {
  std::lock_guard guard(gConnectionsLock);
  Abandoned().push_back(gc);
}

bool Connection::Usable() const { return !gServerStalled && !Broken(); }

bool Connection::Answers(bigtime_t timeout) {
  if (gServerStalled || Broken()) return false;
  // What Xlib still holds (at most its buffer) goes out ahead of the request.
  if (!HasRoomFor(64)) {
    gServerStalled = true;
    return false;
  }
  xcb_connection_t* connection = XGetXCBConnection(display);
  const xcb_get_input_focus_cookie_t cookie = xcb_get_input_focus(connection);
  xcb_flush(connection);
  const bigtime_t deadline = system_time() + timeout;
  for (;;) {
    void* reply = nullptr;
    xcb_generic_error_t* failure = nullptr;
    if (xcb_poll_for_reply(connection, cookie.sequence, &reply, &failure) != 0) {
      std::free(reply);
      std::free(failure);
      return true;
    }
    if (xcb_connection_has_error(connection) != 0 || Broken()) return false;
    const bigtime_t left = deadline - system_time();
    if (left <= 0) break;
    pollfd socket = {ConnectionNumber(display), POLLIN, 0};
    poll(&socket, 1, int((left + 999) / 1000));
  }
  gServerStalled = true;
  return false;
}

}  // namespace display::x11
