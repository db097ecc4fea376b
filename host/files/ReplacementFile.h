// A file that replaces another only once it is whole: written to an unnamed
// temporary file in the target's own folder (O_TMPFILE; where the file
// system has none, one created exclusively under an unpredictable name),
// synced, given an unpredictable name and renamed over the target. Ended at
// any moment while it is written, it leaves nothing behind. No other file is ever
// opened for writing, whatever symlinks lie in the folder, and nobody ever
// sees a half-written target. Only a regular file (or a symlink, which is
// replaced, not followed) is ever replaced. Dropped without Commit, the
// temporary goes.
#pragma once

#include <sys/types.h>

#include <string>

namespace host {

class ReplacementFile {
 public:
  ReplacementFile() = default;
  ReplacementFile(const ReplacementFile&) = delete;
  ReplacementFile& operator=(const ReplacementFile&) = delete;
  ~ReplacementFile();

  enum class Access { OwnerOnly /* 0600 */, AsUmaskAllows /* 0666 less the umask */ };

  // Creates the temporary file with the mode the target is to have; false
  // with strerror's reason.
  bool Open(const std::string& target, Access access, std::string& reason);
  // Gives the file the owner, group and mode of the one it replaces; false
  // with the reason where that is not allowed (a file of another user's).
  bool TakeOwnerAndMode(uid_t owner, gid_t group, mode_t mode, std::string& reason);
  // Writes all the bytes; false with the reason.
  bool Write(const void* bytes, size_t size, std::string& reason);
  // Syncs, closes and renames over the target; false with the reason, the target untouched.
  bool Commit(std::string& reason);

 private:
  void Discard();
  // Links an unnamed temporary into the folder; false with errno.
  bool GiveName();

  std::string fTarget;
  std::string fTemporary;  // empty while the temporary has no name
  int fFd = -1;
};

}  // namespace host
