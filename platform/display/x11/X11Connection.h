// One connection to the X server, with what the layer needs to know of it:
// the default screen, visual, depth and colour map, whether MIT-SHM can be
// used, and the errors of its requests. Xlib reports errors to one handler
// for the whole process; each connection keeps its own, so that threads on
// other connections never see them. Errors never end the process: the
// layer looks at them where it needs to.
//
// Xlib waits without a bound for a server that stops reading (a request
// that does not fit the socket) or answering (a round trip). The layer asks
// before: HasRoomFor before requests are sent, Answers before a round trip
// it cannot avoid, Broken before reading, so that a server that is stopped
// or gone never holds a thread. A connection to a server that does not
// answer is abandoned when it goes, not closed (closing is a round trip).
#pragma once

#include "GraphicsDefs.h"
#include "OS.h"

#include <X11/Xlib.h>

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>

namespace display::x11 {

struct Connection {
  ::Display* display = nullptr;
  int screen = 0;
  Visual* visual = nullptr;
  int depth = 0;
  color_space space = B_NO_COLOR_SPACE;
  bool shared = false;  // MIT-SHM: a server on this machine that offers it
  // RandR: libXrandr is called only where the server has it, as it keeps
  // what it learns of a server without it past the connection's end.
  bool randr = false;
  int randrEvents = -1;  // the first of RandR's event codes, where it is there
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

  // Whether `bytes` more can be sent now without waiting for the server to
  // read what it was sent before; a yes counts them as sent. The socket is
  // looked at only once what it held at the last look and all that was
  // granted since could come near to filling it.
  [[nodiscard]] bool HasRoomFor(size_t bytes);
  // Hands the requests Xlib holds to the socket and reads nothing: what the
  // server sent waits for whoever looks (Look, then a read).
  void Send();
  // Whether the server has closed the connection (or the socket failed).
  [[nodiscard]] bool Broken() const;
  // The socket as it stands, in one look: broken, or with something to read.
  struct SocketState {
    bool broken = false;
    bool readable = false;
  };
  [[nodiscard]] SocketState Look() const;
  // Whether the server answers a request within the time; false at once,
  // and from then on for every connection, once one server did not.
  bool Answers(bigtime_t timeout);
  // Whether the connection can still be used for requests: not broken, and
  // its server not known to have stopped answering.
  [[nodiscard]] bool Usable() const;
  // Keeps what Xlib made for a connection that is abandoned (its GC) until
  // the process ends: freeing it would talk to the server.
  static void Abandon(GC gc);
  // What is said when Xlib finds the connection broken and ends the process.
  static void SetBrokenLine(const std::string& line);

  // Far longer than a working server takes to answer; the teardown of a
  // window waits no longer.
  static constexpr bigtime_t kAnswerWait = 250000;

 private:
  int fSendBuffer = 0;  // the socket's send buffer, in bytes
  // What the socket held at the last look, and what HasRoomFor granted since.
  std::mutex fRoomLock;
  bool fLooked = false;
  size_t fQueuedAtLook = 0, fGrantedSinceLook = 0;
};

}  // namespace display::x11
