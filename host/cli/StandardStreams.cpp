#include "StandardStreams.h"

#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace host {
namespace {

int gFirstError = 0;  // errno of the first flush that failed; written by the main thread only

}  // namespace

bool OpenStandardStreams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is this one.
    if (open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY) != fd) return false;
  }
  return true;
}

void FlushStandardOutput() {
  errno = 0;
  if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return;
  // A write that failed before this flush left no reason to read: EIO stands for it.
  if (gFirstError == 0) gFirstError = errno != 0 ? errno : EIO;
}

std::optional<std::string> StandardOutputFailure() {
  FlushStandardOutput();
  if (gFirstError == 0 || gFirstError == EPIPE) return std::nullopt;
  return std::string("cannot write to standard output: ") + std::strerror(gFirstError);
}

}  // namespace host
