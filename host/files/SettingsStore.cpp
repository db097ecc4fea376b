#include "SettingsStore.h"

#include "HomeFolder.h"
#include "ReplacementFile.h"

#include <fcntl.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <memory>

namespace host {
namespace {

std::string Quoted(const std::string& path) { return "'" + path + "'"; }

const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

std::string FolderOf(const std::string& file) {
  const std::filesystem::path parent = std::filesystem::path(file).parent_path();
  return parent.empty() ? std::string(".") : parent.string();
}

// A folder that someone else could put files in is no place for settings.
bool CheckFolder(const std::string& folder, std::string& error) {
  struct stat status {};
  if (stat(folder.c_str(), &status) != 0) {
    error = "cannot use settings folder " + Quoted(folder) + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    error = "cannot use settings folder " + Quoted(folder) + ": it is not a folder";
    return false;
  }
  // Root's folders lie on the way to everyone's own, but the folder a file
  // lives in is the user's: root's counts only when zulp runs as root.
  if (status.st_uid != geteuid()) {
    error = "settings folder " + Quoted(folder) + " belongs to another user; refusing to use it";
    return false;
  }
  if (status.st_mode & (S_IWGRP | S_IWOTH)) {
    error = "settings folder " + Quoted(folder) + " may be written by other users; refusing to use it (chmod go-w " +
            Quoted(folder) + ")";
    return false;
  }
  return true;
}

// Makes the folder and any missing parents, each 0700 whatever the umask.
bool MakeFolder(const std::string& folder, std::string& error) {
  struct stat status {};
  if (stat(folder.c_str(), &status) == 0) return true;
  const std::string parent = FolderOf(folder);
  if (parent != folder && !MakeFolder(parent, error)) return false;
  if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create settings folder " + Quoted(folder) + ": " + std::strerror(errno);
    return false;
  }
  chmod(folder.c_str(), 0700);
  return true;
}

// A name <file>.bad-... that the file already has, as a second link.
bool KeptAlready(const std::string& file, std::string& aside) {
  struct stat self {};
  if (stat(file.c_str(), &self) != 0 || self.st_nlink < 2) return false;
  const std::filesystem::path path(file);
  const std::string prefix = path.filename().string() + ".bad-";
  // Stepped with an error code: a folder that fails to read part way throws nothing.
  std::error_code failed;
  for (std::filesystem::directory_iterator entry(FolderOf(file), failed), end; !failed && entry != end;
       entry.increment(failed)) {
    struct stat other {};
    if (entry->path().filename().string().rfind(prefix, 0) == 0 && lstat(entry->path().c_str(), &other) == 0 &&
        other.st_dev == self.st_dev && other.st_ino == self.st_ino) {
      aside = entry->path().string();
      return true;
    }
  }
  return false;
}

// Renames the file to <file>.bad-<time>, with a number after it when that
// name is taken: a kept copy never replaces another. A file that a symlink
// leads to stays where it is and gets the new name as a second link (once):
// gone, it would leave the link dangling, and the store refused from then
// on; a new setting replaces it, and the kept name holds the old bytes.
bool SetAside(const std::string& file, bool leaveInPlace, std::string& aside) {
  if (leaveInPlace && KeptAlready(file, aside)) return true;
  char stamp[32];
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  for (int attempt = 1; attempt < 1000; ++attempt) {
    aside = file + ".bad-" + stamp + (attempt > 1 ? "-" + std::to_string(attempt) : "");
    if (leaveInPlace) {
      if (link(file.c_str(), aside.c_str()) == 0) return true;
      if (errno == EEXIST) continue;
      return false;
    }
    if (renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (errno == EEXIST) continue;
    if (errno != EINVAL && errno != ENOSYS) return false;
    // A file system without that rename: a new link fails just as safely on a taken name.
    if (link(file.c_str(), aside.c_str()) == 0) return unlink(file.c_str()) == 0;
    if (errno != EEXIST) return false;
  }
  return false;
}

}  // namespace

std::string SettingsStore::DefaultPath(const std::string& imageName) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base;
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const std::string home = HomeFolder();
    if (home.empty()) return {};
    base = std::filesystem::path(home) / ".config";
  }
  return (base / "zulp" / (imageName + ".settings")).string();
}

bool SettingsStore::Resolve(std::string& target, std::string& error) const {
  const std::string file = "settings file " + Quoted(fPath);
  struct stat status {};
  if (lstat(fPath.c_str(), &status) != 0) {
    if (errno != ENOENT) {
      error = "cannot read " + file + ": " + std::strerror(errno);
      return false;
    }
    target = fPath;  // not there yet
    return true;
  }
  target = fPath;
  if (S_ISLNK(status.st_mode)) {
    const std::unique_ptr<char, decltype(&std::free)> real(realpath(fPath.c_str(), nullptr), &std::free);
    if (!real) {
      error = file + (errno == ENOENT  ? " is a symlink to a file that does not exist"
                      : errno == ELOOP ? " is a symlink loop"
                                       : std::string(": ") + std::strerror(errno));
      return false;
    }
    target = real.get();
    if (stat(target.c_str(), &status) != 0) {
      error = "cannot read " + file + ": " + std::strerror(errno);
      return false;
    }
  }
  if (!S_ISREG(status.st_mode)) {
    error = file + " is " + KindOf(status.st_mode) + ", not a regular file";
    return false;
  }
  return true;
}

std::optional<std::vector<unsigned char>> SettingsStore::Load(size_t blockSize, std::string& warning, BlockCheck check) {
  warning.clear();
  fRefusal.clear();
  auto refuse = [&](const std::string& reason) {
    fRefusal = reason;
    warning = reason + "; it is left alone and the default settings are used";
    return std::nullopt;
  };
  if (fPath.empty()) return refuse("there is no home folder to keep the settings in (set HOME or XDG_CONFIG_HOME)");

  std::string target, error;
  if (!Resolve(target, error)) return refuse(error);
  const std::string folder = FolderOf(target);
  struct stat status {};
  if (stat(folder.c_str(), &status) != 0 && errno == ENOENT) return std::nullopt;  // nothing stored yet
  if (!CheckFolder(folder, error)) return refuse(error);

  // Non-blocking, so that whatever is put there in the meantime cannot hold the open.
  const int fd = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    if (errno == ENOENT) return std::nullopt;
    return refuse("cannot read settings file " + Quoted(fPath) + ": " + std::strerror(errno));
  }
  std::vector<unsigned char> block(blockSize + 1);
  size_t got = 0;
  ssize_t count = 0;
  if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode)) {
    close(fd);
    return refuse("settings file " + Quoted(fPath) + " is " + KindOf(status.st_mode) + ", not a regular file");
  }
  while (got < block.size() && (count = read(fd, block.data() + got, block.size() - got)) > 0) got += size_t(count);
  const int readErrno = errno;
  close(fd);
  if (count < 0) return refuse("cannot read settings file " + Quoted(fPath) + ": " + std::strerror(readErrno));
  std::string unusable;
  if (got == blockSize) {
    block.resize(blockSize);
    if (check == nullptr || (unusable = check(block.data())).empty()) return block;
  } else {
    unusable = got > blockSize ? std::string("too long") : std::to_string(got) + " bytes";
  }

  std::string aside;
  const bool kept = SetAside(target, target != fPath, aside);
  warning = "settings file " + Quoted(fPath) + " is not a settings block (" + unusable + "); " +
            (kept ? "kept as " + Quoted(aside) : "left in place") + ", using the default settings";
  if (!kept) fRefusal = "settings file " + Quoted(fPath) + " could not be set aside";
  return std::nullopt;
}

bool SettingsStore::Save(const void* block, size_t size, std::string& error) {
  if (!fRefusal.empty()) {
    error = "the settings were not stored: " + fRefusal;
    return false;
  }
  if (fPath.empty()) {
    error = "the settings were not stored: there is no home folder to keep them in";
    return false;
  }
  std::string target;
  if (!Resolve(target, error)) return false;
  const std::string folder = FolderOf(target);
  if (!MakeFolder(folder, error) || !CheckFolder(folder, error)) return false;

  ReplacementFile file;
  std::string reason;
  if (!file.Open(target, ReplacementFile::Access::OwnerOnly, reason) || !file.Write(block, size, reason) || !file.Commit(reason)) {
    error = "cannot write settings file " + Quoted(fPath) + ": " + reason;
    return false;
  }
  return true;
}

}  // namespace host
