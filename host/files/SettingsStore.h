// Where the host keeps a module's settings block between runs: one file per
// image, mode 0600, in a folder of the user's own (0700 when zulp makes it).
//
// Only a regular file is ever read, set aside or replaced; a symlink to one
// is followed, so that settings can live in a dotfile folder. A new block is
// written to a temporary file created exclusively beside the real file,
// synced and renamed over it, so that nobody else's file is ever written and
// no half-written file is ever seen. A folder that another user owns (root
// too, unless zulp runs as root) or may write in is refused, as ssh refuses
// one.
//
// Loading has three outcomes: a block; no block (there is no file, or the
// file could not be a block, or holds one its reader cannot use, and was set
// aside under a name of its own: renamed, or where a symlink leads to it,
// given that name as a second link and left in place); or a
// refusal (anything else: not a regular file, unreadable, a dangling symlink,
// an unsafe folder). A refused store is left alone for the whole run.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace host {

class SettingsStore {
 public:
  explicit SettingsStore(std::string path) : fPath(std::move(path)) {}

  // $XDG_CONFIG_HOME/zulp/<image>.settings, else <home>/.config/zulp/<image>.settings,
  // with the home from $HOME or the password database; empty when there is no home.
  [[nodiscard]] static std::string DefaultPath(const std::string& imageName);

  // Why a block of the right size cannot be used; empty when it can.
  using BlockCheck = std::string (*)(const unsigned char* block);

  // The stored block, or none. The warning (empty when all is well) says
  // where a bad file went, or why the store is refused.
  std::optional<std::vector<unsigned char>> Load(size_t blockSize, std::string& warning, BlockCheck check = nullptr);

  // True after a Load that refused the store.
  [[nodiscard]] bool Refused() const { return !fRefusal.empty(); }

  // False with a message naming the settings file when the block cannot be
  // stored, or the store was refused; the old file is then as it was.
  bool Save(const void* block, size_t size, std::string& error);

 private:
  // The file a settings path stands for: the path itself, or the regular
  // file a symlink leads to. False with the reason when it is neither.
  bool Resolve(std::string& target, std::string& error) const;

  std::string fPath;
  std::string fRefusal;  // why the store is left alone; empty when usable
};

}  // namespace host
