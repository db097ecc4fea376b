#include "SaverLock.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace host {

std::string WaylandSocketPath(const char* display, const char* runtimeFolder) {
  const std::string name = display != nullptr && display[0] != '\0' ? display : "wayland-0";
  if (name.front() == '/') return name;
  if (runtimeFolder == nullptr || runtimeFolder[0] == '\0') return {};
  return std::string(runtimeFolder) + "/" + name;
}

SaverLock::~SaverLock() {
  if (fDescriptor >= 0) close(fDescriptor);
}

bool SaverLock::Take(const std::string& socket, pid_t& holder) {
  holder = 0;
  if (socket.empty() || fDescriptor >= 0) return true;
  // Never through a link, and only a file of the user's own: one that
  // another user planted there is theirs to hold.
  const std::string path = socket + ".zulp-saver.lock";
  const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (descriptor < 0) return true;
  struct stat file{};
  if (fstat(descriptor, &file) != 0 || !S_ISREG(file.st_mode) || file.st_uid != geteuid()) {
    close(descriptor);
    return true;
  }
  // A record lock, not flock: its holder can be asked for.
  struct flock whole{};
  whole.l_type = F_WRLCK;
  whole.l_whence = SEEK_SET;
  if (fcntl(descriptor, F_SETLK, &whole) == 0) {
    fDescriptor = descriptor;
    return true;
  }
  const bool heldElsewhere = errno == EAGAIN || errno == EACCES;
  if (heldElsewhere && fcntl(descriptor, F_GETLK, &whole) == 0 && whole.l_type != F_UNLCK) holder = whole.l_pid;
  close(descriptor);
  return !heldElsewhere;
}

}  // namespace host
