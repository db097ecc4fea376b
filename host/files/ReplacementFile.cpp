#include "ReplacementFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace host {
namespace {

// The process's umask, read without changing it (umask() would, for every thread).
mode_t CurrentUmask() {
  FILE* status = std::fopen("/proc/self/status", "re");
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

// A name for the temporary beside the target: hidden, with an unpredictable ending.
std::string TemporaryName(const std::filesystem::path& folder, const std::string& file) {
  static const char kDigits[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  uint64_t noise = 0;
  if (getrandom(&noise, sizeof noise, 0) != ssize_t(sizeof noise)) {
    // No entropy yet (early boot): the clock and the process tell names apart well enough, as linkat never replaces.
    noise = uint64_t(std::chrono::steady_clock::now().time_since_epoch().count()) ^ uint64_t(getpid()) << 40;
  }
  std::string name = "." + file + ".";
  for (int i = 0; i < 8; ++i, noise >>= 8) name += kDigits[(noise & 0xff) % (sizeof kDigits - 1)];
  return (folder / name).string();
}

}  // namespace

ReplacementFile::~ReplacementFile() { Discard(); }

bool ReplacementFile::Open(const std::string& target, Access access, std::string& reason) {
  Discard();
  // Only a regular file is ever replaced (a symlink goes, not what it names): never a device or a FIFO.
  struct stat existing {};
  if (lstat(target.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode) && !S_ISLNK(existing.st_mode)) {
    reason = S_ISDIR(existing.st_mode) ? "it is a folder" : "it is not a regular file";
    return false;
  }
  const std::filesystem::path path(target);
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  // An unnamed file first: whatever ends zulp while it is written, nothing is
  // left behind. It gets a name only when it is whole, just before the rename.
  int fd = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  std::string temporary;
  if (fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
    // A file system without unnamed files: a named one, created exclusively.
    temporary = (folder / ("." + path.filename().string() + ".XXXXXX")).string();
    fd = mkostemp(temporary.data(), O_CLOEXEC);
  }
  if (fd < 0) {
    reason = std::strerror(errno);
    return false;
  }
  // Read once: zulp never changes its umask, and a recording opens many files.
  static const mode_t processUmask = CurrentUmask();
  fchmod(fd, access == Access::OwnerOnly ? 0600 : 0666 & ~processUmask);
  fFd = fd;
  fTarget = target;
  fTemporary = std::move(temporary);
  return true;
}

bool ReplacementFile::GiveName() {
  if (!fTemporary.empty()) return true;
  const std::filesystem::path path(fTarget);
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
  const std::string self = "/proc/self/fd/" + std::to_string(fFd);
  for (int attempt = 0; attempt < 16; ++attempt) {
    std::string name = TemporaryName(folder, path.filename().string());
    // linkat never replaces a file: a name someone planted is skipped.
    if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
      fTemporary = std::move(name);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool ReplacementFile::TakeOwnerAndMode(uid_t owner, gid_t group, mode_t mode, std::string& reason) {
  struct stat mine {};
  if (fstat(fFd, &mine) != 0 || ((mine.st_uid != owner || mine.st_gid != group) && fchown(fFd, owner, group) != 0) ||
      fchmod(fFd, mode & 07777) != 0) {
    reason = errno == EPERM ? "it belongs to another user or group, which only they or root may keep it as"
                            : std::strerror(errno);
    return false;
  }
  return true;
}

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
  int failure = 0;
  if (fsync(fFd) != 0 || !GiveName()) failure = errno;
  if (close(fFd) != 0 && failure == 0) failure = errno;
  fFd = -1;
  if (failure == 0 && rename(fTemporary.c_str(), fTarget.c_str()) != 0) failure = errno;
  if (failure != 0) {
    reason = std::strerror(failure);
    Discard();
    return false;
  }
  fTemporary.clear();
  // The rename reaches the disk with the folder.
  const std::filesystem::path folder = std::filesystem::path(fTarget).parent_path();
  if (const int folderFd = open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      folderFd >= 0) {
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
