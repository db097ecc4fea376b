// The lock that lets one zulp at a time save a compositor's outputs: held by
// one process until it ends, however it ends, and never taken through a link
// or another user's file.
#include "SaverLock.h"

#include "PlantedFolder.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

namespace fs = std::filesystem;
using host::SaverLock;
using host::WaylandSocketPath;

TEST(WaylandSocketPathTest, IsFoundAsAClientFindsTheCompositor) {
  struct Case {
    const char* display;
    const char* runtime;
    std::string path;
  };
  const Case cases[] = {
      {"wayland-1", "/run/user/1000", "/run/user/1000/wayland-1"},
      {nullptr, "/run/user/1000", "/run/user/1000/wayland-0"},
      {"", "/run/user/1000", "/run/user/1000/wayland-0"},
      {"/tmp/sway/wayland-2", nullptr, "/tmp/sway/wayland-2"},
      {"wayland-1", nullptr, ""},
      {"wayland-1", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WaylandSocketPath(c.display, c.runtime), c.path)
        << (c.display != nullptr ? c.display : "(unset)") << " in " << (c.runtime != nullptr ? c.runtime : "(unset)");
  }
}

class SaverLockTest : public planted::PlantedFolder {
 protected:
  std::string Socket() const { return (Folder() / "wayland-1").string(); }
  fs::path LockFile() const { return Folder() / "wayland-1.zulp-saver.lock"; }

  // A process that takes the lock and waits, once it has (or could not), for its end.
  pid_t HolderProcess(bool& took) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
      SaverLock lock;
      pid_t other = 0;
      const char taken = lock.Take(Socket(), other) && lock.Held() ? 'y' : 'n';
      if (write(ready[1], &taken, 1) != 1) _exit(1);
      pause();
      _exit(0);
    }
    close(ready[1]);
    char answer = 'n';
    took = read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
    return child;
  }
};

TEST_F(SaverLockTest, OneProcessHoldsItTillItEndsAndIsNamedToTheNext) {
  bool took = false;
  const pid_t holder = HolderProcess(took);
  ASSERT_GT(holder, 0);
  ASSERT_TRUE(took) << "the first takes it";

  SaverLock second;
  pid_t named = 0;
  EXPECT_FALSE(second.Take(Socket(), named)) << "refused while the first holds it";
  EXPECT_FALSE(second.Held());
  EXPECT_EQ(named, holder) << "and the first is named";

  // Killed, it holds nothing any more: no stale lock keeps the next saver out.
  kill(holder, SIGKILL);
  waitpid(holder, nullptr, 0);
  EXPECT_TRUE(second.Take(Socket(), named));
  EXPECT_TRUE(second.Held());
  EXPECT_EQ(named, 0);
}

TEST_F(SaverLockTest, NoLockIsTakenThroughALinkOrAnotherUsersFileAndTheSaverGoesOn) {
  // A link in its place: nothing is made where it points.
  fs::create_symlink(Folder() / "elsewhere", LockFile());
  SaverLock throughALink;
  pid_t named = 0;
  EXPECT_TRUE(throughALink.Take(Socket(), named));
  EXPECT_FALSE(throughALink.Held());
  EXPECT_FALSE(fs::exists(Folder() / "elsewhere"));
  fs::remove(LockFile());

  // Nowhere to make the file: no lock, and no refusal.
  SaverLock nowhere;
  EXPECT_TRUE(nowhere.Take((Folder() / "gone" / "wayland-1").string(), named));
  EXPECT_FALSE(nowhere.Held());

  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  planted::Put(LockFile(), "");
  ASSERT_EQ(chown(LockFile().c_str(), 65534, 65534), 0);
  SaverLock theirs;
  EXPECT_TRUE(theirs.Take(Socket(), named));
  EXPECT_FALSE(theirs.Held()) << "another user's file is theirs to hold";
}

}  // namespace
