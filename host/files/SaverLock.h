// One zulp saves a Wayland compositor's outputs at a time. Its idle daemon
// (swayidle) runs its command at every timeout without waiting for the last
// one to end, so input that the saver lets pass, such as a jiggle of the
// pointer, brings the command again a timeout later: a second saver over the
// first would take the first's black screen for its picture. The zulp that
// saves holds a record lock on a file beside the compositor's socket; the
// system drops it with the process, however that ends.
#pragma once

#include <sys/types.h>

#include <string>

namespace host {

// The compositor's socket, as a client finds it: $WAYLAND_DISPLAY where it
// is a path, else that name ("wayland-0" where unset or empty) in
// $XDG_RUNTIME_DIR. Empty where the runtime folder is needed and not set.
[[nodiscard]] std::string WaylandSocketPath(const char* display, const char* runtimeFolder);

class SaverLock {
 public:
  SaverLock() = default;
  SaverLock(const SaverLock&) = delete;
  SaverLock& operator=(const SaverLock&) = delete;
  ~SaverLock();

  // Takes the lock of the compositor at `socket` for the rest of this
  // process's life. False while another process holds it, with that
  // process's id in `holder` (0 where the system does not tell it). Where
  // there is no lock to be had (no socket path, a folder it cannot be made
  // in, a link or another user's file in its place), true with none held:
  // the saver is not stopped for it.
  bool Take(const std::string& socket, pid_t& holder);

  [[nodiscard]] bool Held() const { return fDescriptor >= 0; }

 private:
  int fDescriptor = -1;
};

}  // namespace host
