/*
 * Replaces a file in one step: Open creates a hidden temporary file beside the target, Write
 * appends to it, and Commit syncs it and renames it over the target. Until that rename the target
 * is untouched. The descriptor and the temporary name are the state of an unfinished replacement,
 * and Discard, which the destructor also calls, clears both.
 */
#include "ReplacementFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace host {
namespace {

// The process's umask, read without changing it (umask() would, for every thread).
mode_t CurrentUmask() {
  FILE* status = std::fopen("/proc/self/status", "re");
  // Stays in force when the file can't be opened or has no Umask line.
  unsigned mask = 022;
  if (status != nullptr) {
    char line[128];
    while (std::fgets(line, sizeof line, status) != nullptr) {
      if (std::sscanf(line, "Umask: %o", &mask) == 1) break;
    }
    std::fclose(status);
  }
  return mode_t(mask);
}

}  // namespace

ReplacementFile::~ReplacementFile() { Discard(); }

bool ReplacementFile::Open(const std::string& target, Access access, std::string& reason) {
  Discard();
  // Only a regular file is ever replaced (a symlink goes, not what it names): never a device or a FIFO.
  struct stat existing {};
  // A failed lstat, as for a target that does not exist yet, passes.
  if (lstat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
    reason = S_ISDIR(existing.st_mode) ? "it is a folder" : "it is not a regular file";
    return false;
  }
  const std::filesystem::path path(target);
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // For "shots/a.png" the pattern is "shots/.a.png.XXXXXX"; mkostemp overwrites the X's in this
  // string with the name it chose.
  std::string temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
  const int fd = mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  // Read once: zulp never changes its umask, and a recording opens many files.
  static const mode_t processUmask = CurrentUmask();
  // fchmod does not apply the umask as open does, so it is taken off here: 0666 with umask 022
  // gives 0644.
  fchmod(fd, access == Access::OwnerOnly ? 0600 : 0666 & ~processUmask);
  fFd = fd;
  fTarget = target;
  fTemporary = std::move(temporary);
  return true;
}

// One write may take only part of the bytes, so the loop goes on from where it stopped. A failure
// is not remembered: after false the caller must not Commit.
bool ReplacementFile::Write(const void* bytes, size_t size, std::string& reason) {
  const auto* next = static_cast<const char*>(bytes);
  while (size > 0) {
    const ssize_t written = write(fFd, next, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      reason = written < 0 ? std::strerror(errno) : "nothing could be written";
      return false;
    }
    next += written;
    size -= size_t(written);
  }
  return true;
}

bool ReplacementFile::Commit(std::string& reason) {
  if (fFd < 0) {
    reason = "no file is open";
    return false;
  }
  const bool synced = fsync(fFd) == 0;
  // Each errno is kept at once, since the next call may overwrite it; the first step that failed
  // gives the reason.
  const int syncErrno = errno;
  const bool closed = close(fFd) == 0;
  const int closeErrno = errno;
  // The descriptor is gone even if close failed, so Discard must not close it again.
  fFd = -1;
  if (!synced || !closed || rename(fTemporary.c_str(), fTarget.c_str()) != 0) {
    reason = std::strerror(!synced ? syncErrno : !closed ? closeErrno : errno);
    Discard();
    return false;
  }
  fTemporary.clear();
  // The rename reaches the disk with the folder.
  const std::filesystem::path folder = std::filesystem::path(fTarget).parent_path();
  if (const int folderFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      folderFd >= 0) {
    // The result is not checked, because the target has already been replaced.
    fsync(folderFd);
    close(folderFd);
  }
  return true;
}

void ReplacementFile::Discard() {
  if (fFd >= 0) close(fFd);
  fFd = -1;
  if (!fTemporary.empty()) unlink(fTemporary.c_str());
  fTemporary.clear();
}

}  // namespace host
