// The file every stored file of zulp's is written through: the target is
// replaced whole on Commit or not at all, and nothing is left beside it.
#include "ReplacementFile.h"

#include "PlantedFolder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using host::ReplacementFile;
using planted::Contents;
using planted::Put;

// The umask a shared file's mode is reckoned from, set before any test runs:
// the file reads it once a process.
[[maybe_unused]] const mode_t kUmaskBefore = umask(027);

class ReplacementFileTest : public planted::PlantedFolder {
 protected:
  fs::path Target() const { return Folder() / "settings"; }

  static mode_t ModeOf(const fs::path& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? status.st_mode & 07777 : 0;
  }
};

TEST_F(ReplacementFileTest, TheTargetIsReplacedWholeOnCommitWithTheModeOfItsAccess) {
  struct Case {
    ReplacementFile::Access access;
    mode_t mode;
  };
  for (const Case& c : {Case{ReplacementFile::Access::OwnerOnly, 0600}, Case{ReplacementFile::Access::AsUmaskAllows, 0640}}) {
    Put(Target(), "old");
    std::string reason;
    {
      ReplacementFile file;
      ASSERT_TRUE(file.Open(Target().string(), c.access, reason)) << reason;
      ASSERT_TRUE(file.Write("new", 3, reason)) << reason;
      EXPECT_EQ(Contents(Target()), "old") << "not before the commit";
      EXPECT_EQ(FolderNames(), std::set<std::string>{"settings"}) << "the temporary has no name while it is written";
      ASSERT_TRUE(file.Commit(reason)) << reason;
    }
    EXPECT_EQ(Contents(Target()), "new");
    EXPECT_EQ(ModeOf(Target()), c.mode) << "access " << int(c.access);
    EXPECT_EQ(FolderNames(), std::set<std::string>{"settings"});
  }
}

// The file a replacement stands for keeps its owner, group and mode.
TEST_F(ReplacementFileTest, TheReplacementTakesTheOwnerAndModeItIsGiven) {
  struct Case {
    uid_t owner;
    gid_t group;
    mode_t mode;
  };
  std::vector<Case> cases{{getuid(), getgid(), S_IFREG | 0604}};
  if (geteuid() == 0) cases.push_back({65534, 65534, 0640});  // root keeps another user's file as theirs
  for (const Case& c : cases) {
    std::string reason;
    ReplacementFile file;
    ASSERT_TRUE(file.Open(Target().string(), ReplacementFile::Access::OwnerOnly, reason)) << reason;
    ASSERT_TRUE(file.TakeOwnerAndMode(c.owner, c.group, c.mode, reason)) << reason;
    ASSERT_TRUE(file.Commit(reason)) << reason;
    struct stat status {};
    ASSERT_EQ(stat(Target().c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, c.owner);
    EXPECT_EQ(status.st_gid, c.group);
    EXPECT_EQ(status.st_mode & 07777, c.mode & 07777) << "only the permission bits are taken";
  }
}

TEST_F(ReplacementFileTest, OnlyARegularFileOrASymlinkIsReplaced) {
  std::string reason;
  const fs::path folder = Folder() / "a folder";
  fs::create_directory(folder);
  ReplacementFile file;
  EXPECT_FALSE(file.Open(folder.string(), ReplacementFile::Access::OwnerOnly, reason));
  EXPECT_EQ(reason, "it is a folder");

  const fs::path fifo = Folder() / "a fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_FALSE(file.Open(fifo.string(), ReplacementFile::Access::OwnerOnly, reason));
  EXPECT_EQ(reason, "it is not a regular file");

  // A symlink is replaced by the file; what it named is left as it was.
  const fs::path link = Folder() / "a link";
  fs::create_symlink(Victim(), link);
  ASSERT_TRUE(file.Open(link.string(), ReplacementFile::Access::OwnerOnly, reason)) << reason;
  ASSERT_TRUE(file.Write("mine", 4, reason)) << reason;
  ASSERT_TRUE(file.Commit(reason)) << reason;
  EXPECT_FALSE(fs::is_symlink(link));
  EXPECT_EQ(Contents(link), "mine");
  EXPECT_EQ(Contents(Victim()), "somebody else's file");
}

// A full disk (here the file-size limit) or a rename that cannot be done
// leaves the target as it was and no temporary beside it.
TEST_F(ReplacementFileTest, AFailedWriteOrRenameLeavesTheTargetAndNothingElse) {
  std::string reason;
  Put(Target(), "old");
  {
    ReplacementFile file;
    ASSERT_TRUE(file.Open(Target().string(), ReplacementFile::Access::OwnerOnly, reason)) << reason;
    const std::string large(64 * 1024, 'x');
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit before = limit;
    limit.rlim_cur = 4096;
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const bool written = file.Write(large.data(), large.size(), reason);
    setrlimit(RLIMIT_FSIZE, &before);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written);
    EXPECT_EQ(reason, "File too large");
  }
  EXPECT_EQ(Contents(Target()), "old");
  EXPECT_EQ(FolderNames(), std::set<std::string>{"settings"});

  // The target turns into a folder with a file in it before the commit: the rename fails.
  const fs::path becomes = Folder() / "becomes a folder";
  ReplacementFile file;
  ASSERT_TRUE(file.Open(becomes.string(), ReplacementFile::Access::OwnerOnly, reason)) << reason;
  ASSERT_TRUE(file.Write("new", 3, reason)) << reason;
  fs::create_directory(becomes);
  Put(becomes / "inside", "kept");
  EXPECT_FALSE(file.Commit(reason));
  EXPECT_EQ(reason, "Is a directory");
  EXPECT_EQ(FolderNames(), (std::set<std::string>{"becomes a folder", "settings"})) << "the named temporary went";
  EXPECT_EQ(Contents(becomes / "inside"), "kept");

  EXPECT_FALSE(file.Commit(reason)) << "a second commit";
  EXPECT_EQ(reason, "no file is open");
}

}  // namespace
