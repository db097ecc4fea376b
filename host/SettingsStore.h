// Where the host keeps a module's settings block between runs: one file per
// image, written to a temporary file, synced and renamed, mode 0600. A file
// that cannot be a block is set aside under another name and reported.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host {

class SettingsStore {
 public:
  explicit SettingsStore(std::string path) : fPath(std::move(path)) {}

  // $XDG_CONFIG_HOME/zulp/<image>.settings, else ~/.config/zulp/<image>.settings.
  [[nodiscard]] static std::string DefaultPath(const std::string& imageName);

  [[nodiscard]] const std::string& Path() const { return fPath; }

  // The stored block; none when there is no file, or when the file cannot be
  // a block (not exactly blockSize bytes): it is then renamed aside and the
  // warning says where it went.
  std::optional<std::vector<unsigned char>> Load(size_t blockSize, std::string& warning);

  // False with a message when the file cannot be written; the old file is
  // then as it was.
  bool Save(const void* block, size_t size, std::string& error);

 private:
  std::string fPath;
};

}  // namespace host
