/*
 * Finds, reads and replaces the file that holds a settings block. The size is the only test of a
 * block: Load takes exactly blockSize bytes and moves anything else out of the way, so a later
 * Save does not overwrite it. Save writes a complete new file before the rename touches the old
 * one.
 */
#include "SettingsStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>

namespace host {

std::string SettingsStore::DefaultPath(const std::string& imageName) {
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::filesystem::path base;
  // An unset, empty or relative XDG_CONFIG_HOME falls back to HOME, and without that to the
  // current folder.
  if (config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const char* home = std::getenv("HOME");
    base = std::filesystem::path(home != nullptr && home[0] != '\0' ? home : ".") / ".config";
  }
  return (base / "zulp" / (imageName + ".settings")).string();
}

// Reading stops one byte past blockSize, enough to know that a file is too long: with a blockSize
// of 8, a 1000-byte file ends the loop at 9. A file that cannot be opened counts as none, without
// a warning.
std::optional<std::vector<unsigned char>> SettingsStore::Load(size_t blockSize, std::string& warning) {
  std::ifstream in(fPath, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<unsigned char> block;
  char byte;
  while (block.size() <= blockSize && in.get(byte)) block.push_back(static_cast<unsigned char>(byte));
  if (block.size() == blockSize) return block;

  const std::string aside = fPath + ".bad-" + std::to_string(std::time(nullptr));
  std::error_code failed;
  std::filesystem::rename(fPath, aside, failed);
  warning = "settings file '" + fPath + "' is not a settings block (" +
            (block.size() > blockSize ? "too long" : std::to_string(block.size()) + " bytes") + "); " +
            (failed ? "left in place" : "kept as '" + aside + "'") + ", using the default settings";
  return std::nullopt;
}

bool SettingsStore::Save(const void* block, size_t size, std::string& error) {
  const std::filesystem::path path(fPath);
  std::error_code failed;
  // A bare file name has no folder to create.
  if (path.has_parent_path()) {
    std::filesystem::create_directories(path.parent_path(), failed);
    if (failed) {
      error = "cannot create '" + path.parent_path().string() + "': " + failed.message();
      return false;
    }
  }
  const std::string temporary = fPath + ".tmp-" + std::to_string(getpid());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot write '" + temporary + "': " + std::strerror(errno);
    return false;
  }
  // A short write counts as a failure, so a cut-off block never replaces the stored one.
  const bool written = write(fd, block, size) == ssize_t(size) && fsync(fd) == 0;
  // close may change errno, so the write's or the sync's is kept before it.
  const int savedErrno = errno;
  close(fd);
  if (!written || rename(temporary.c_str(), fPath.c_str()) != 0) {
    error = "cannot write '" + fPath + "': " + std::strerror(written ? errno : savedErrno);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

}  // namespace host
