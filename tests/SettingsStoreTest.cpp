// The settings store: what it reads, what it refuses, and that nothing
// planted in a folder ever makes it write anywhere but its own file.
#include "SettingsStore.h"

#include "PlantedFolder.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <sstream>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The length is given because a std::string built from the literal alone would stop at the first
// zero byte and come out empty.
const std::string kBlock("\0\0\0\0\0\0\x45\x40", 8);  // 42.0
const std::string kOtherBlock("\0\0\0\0\0\0\x59\x40", 8);  // 100.0

using planted::Contents;
using planted::Put;

// Each test plants something in Folder() or beside it under fRoot, runs a store on the path, then
// looks at what is left on disk. Victim() is a file outside the store's business, whose contents
// show whether a write went astray.
class SettingsStoreTest : public planted::PlantedFolder {
 protected:
  fs::path File() const { return Folder() / "Zulp.settings"; }

  // Whether the check holds in a process of that user (zulptest, made by
  // scripts/setup), none of root's groups kept: file modes keep such a user
  // out, as they never keep out root, under whom CI runs the tests.
  static bool AsTheUser(const passwd& user, const std::function<bool()>& check) {
    // The user is changed in a child because a process that gives up root this way cannot take it
    // back, and the tests after this one still need it.
    const pid_t child = fork();
    if (child == 0) {
      // Groups go first, then the group id, then the user id: once setuid has dropped root, the
      // other two calls would be refused. _exit leaves without running the exit handlers or
      // flushing the output buffers copied from the parent.
      if (setgroups(0, nullptr) != 0 || setgid(user.pw_gid) != 0 || setuid(user.pw_uid) != 0) _exit(3);
      _exit(check() ? 0 : 1);
    }
    int status = 0;
    // A failed fork, a child killed by a signal, a failed change of user (3) and a failed check
    // (1) all come back as false.
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // Loads before it saves, on one store object, and drops what Load found: the result and `error`
  // are those of Save alone.
  bool Store(const fs::path& path, const std::string& block, std::string& error) {
    host::SettingsStore store(path.string());
    std::string warning;
    store.Load(8, warning);
    return store.Save(block.data(), block.size(), error);
  }
};

// The planted name is a link to Victim(), so a store that opened that name for writing would
// change the victim's contents.
TEST_F(SettingsStoreTest, SymlinksPlantedAtTemporaryNamesAreNeverWrittenThrough) {
  // Where a writer that names its temporary file after the target and its
  // process would go: another user plants that name in a shared folder.
  const std::string pid = std::to_string(getpid());
  fs::create_symlink(Victim(), fs::path(File().string() + ".tmp-" + pid));
  std::string error;
  ASSERT_TRUE(Store(File(), kBlock, error)) << error;
  EXPECT_EQ(Contents(Victim()), "somebody else's file");
  EXPECT_EQ(Contents(File()), kBlock);
  // symlink_status does not follow links, so this holds only if the settings path is itself a
  // file, and not a link moved into its place.
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(File())));
  // The planted link is still there beside the settings: it was neither removed nor used up by a
  // rename.
  EXPECT_EQ(FolderNames(), (std::set<std::string>{"Zulp.settings", "Zulp.settings.tmp-" + pid}))
      << "no temporary file is left behind";
}

TEST_F(SettingsStoreTest, FoldersAreMadeOwnerOnlyWhateverTheUmask) {
  // 0277 would leave the owner a folder it cannot write the file into.
  for (const mode_t mask : {mode_t(0), mode_t(0277)}) {
    SCOPED_TRACE(mask);
    // With Folder() gone as well, the store has two levels to make, and both are checked below.
    fs::remove_all(Folder());
    // The umask belongs to the whole process. It is put back before the first assertion, since a
    // failed ASSERT returns from the test at once and would leave the mask to the tests that
    // follow. Under 0277 a plain mkdir with mode 0700 gives 0500.
    const mode_t before = umask(mask);
    std::string error;
    const bool stored = Store(Folder() / "deeper" / "Zulp.settings", kBlock, error);
    umask(before);
    ASSERT_TRUE(stored) << error;
    for (const fs::path& folder : {Folder(), Folder() / "deeper"}) {
      EXPECT_EQ(fs::status(folder).permissions() & fs::perms::all, fs::perms::owner_all) << folder;
    }
    EXPECT_EQ(fs::status(Folder() / "deeper" / "Zulp.settings").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
  }
}

// Only a file of exactly 8 bytes counts as a block. The cases lie on both sides of that: 0, 7, 9
// and 8 + 1048576 bytes.
TEST_F(SettingsStoreTest, AFileOfAnyOtherLengthIsSetAsideWhole) {
  const struct {
    std::string bytes;
    const char* says;
  } cases[] = {
      {"", "(0 bytes)"},
      {kBlock.substr(0, 7), "(7 bytes)"},
      {kBlock + "\n", "(too long)"},  // the block with an editor's newline: not its first 8 bytes
      {kBlock + std::string(1 << 20, 'x'), "(too long)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.says);
    fs::remove_all(Folder());
    fs::create_directory(Folder());
    // create_directory takes its mode from the umask, and a folder its group can write in would be
    // refused before the file's length came into it.
    fs::permissions(Folder(), fs::perms::owner_all);
    Put(File(), c.bytes);
    host::SettingsStore store(File().string());
    std::string warning;
    EXPECT_FALSE(store.Load(8, warning).has_value());
    EXPECT_NE(warning.find(c.says), std::string::npos) << warning;
    // A bad file is not a refusal: it is moved out of the way and the store stays usable, unlike a
    // bad folder, for which Refused() is true.
    EXPECT_FALSE(store.Refused()) << warning;
    EXPECT_FALSE(fs::exists(File()));
    const std::set<std::string> names = FolderNames();
    ASSERT_EQ(names.size(), 1u);
    // rfind with position 0 can match only at the start, so this asks for the prefix and leaves
    // the rest of the name open.
    EXPECT_EQ(names.begin()->rfind("Zulp.settings.bad-", 0), 0u) << *names.begin();
    EXPECT_EQ(Contents(Folder() / *names.begin()), c.bytes) << "kept as it was";
  }
}

// The file itself holds a good block in every case, so it is the folder alone that makes Load and
// Save refuse.
TEST_F(SettingsStoreTest, FoldersOthersCanWriteInAreRefusedAndLeftAlone) {
  struct Case {
    const char* name;
    std::function<bool(const fs::path&)> spoil;  // false: this case cannot be made here
  };
  // Each case spoils one thing. 0703 lets others write while the group has nothing, and 0770 is
  // the reverse. Giving the folder away takes root, so for other users that case reports false and
  // is passed over.
  const Case cases[] = {
      {"writable by the group", [](const fs::path& f) { return chmod(f.c_str(), 0770) == 0; }},
      {"writable by others", [](const fs::path& f) { return chmod(f.c_str(), 0703) == 0; }},
      {"another user's", [](const fs::path& f) { return geteuid() == 0 && chown(f.c_str(), 65534, 65534) == 0; }},
  };
  for (const Case& c : cases) {
    Put(File(), kBlock);
    if (!c.spoil(Folder())) continue;
    host::SettingsStore store(File().string());
    std::string warning, error;
    EXPECT_FALSE(store.Load(8, warning).has_value()) << c.name;
    EXPECT_TRUE(store.Refused()) << c.name;
    EXPECT_NE(warning.find("refusing"), std::string::npos) << c.name << ": " << warning;
    EXPECT_NE(warning.find(Folder().string()), std::string::npos) << warning;
    EXPECT_FALSE(store.Save(kOtherBlock.data(), 8, error)) << c.name;
    EXPECT_EQ(Contents(File()), kBlock) << c.name;
    // The folder goes back to its owner and to 0700, so that the next case starts from a folder
    // with nothing else wrong with it.
    ASSERT_EQ(chown(Folder().c_str(), geteuid(), getegid()), 0);
    ASSERT_EQ(chmod(Folder().c_str(), 0700), 0);
  }
}

TEST_F(SettingsStoreTest, OnlyRegularFilesAreReadSetAsideOrReplaced) {
  // Each of these is reported by name, never blocks, and is exactly as it was afterwards.
  struct Case {
    const char* name;
    std::function<void(const fs::path&)> make;
    const char* says;
  };
  // Nothing ever makes this file. If Save followed the dangling link and created its target, it
  // would turn up here.
  const fs::path missing = fRoot / "missing";
  const Case cases[] = {
      {"a folder", [](const fs::path& p) { fs::create_directory(p); }, "a folder"},
      {"a FIFO", [](const fs::path& p) { mkfifo(p.c_str(), 0600); }, "a FIFO"},
      {"a symlink to a device", [](const fs::path& p) { fs::create_symlink("/dev/null", p); }, "a device"},
      {"a dangling symlink", [&](const fs::path& p) { fs::create_symlink(missing, p); }, "does not exist"},
      {"a symlink loop", [](const fs::path& p) { fs::create_symlink(p, p); }, "loop"},
  };
  for (const Case& c : cases) {
    c.make(File());
    struct stat before {};
    // lstat looks at the entry itself. stat would follow the links, and fail on the dangling one
    // and on the loop.
    ASSERT_EQ(lstat(File().c_str(), &before), 0) << c.name;
    host::SettingsStore store(File().string());
    std::string warning, error;
    EXPECT_FALSE(store.Load(8, warning).has_value()) << c.name;
    EXPECT_NE(warning.find("'" + File().string() + "'"), std::string::npos) << c.name << ": " << warning;
    EXPECT_NE(warning.find(c.says), std::string::npos) << c.name << ": " << warning;
    EXPECT_FALSE(store.Save(kBlock.data(), 8, error)) << c.name;
    EXPECT_NE(error.find(File().string()), std::string::npos) << error;

    struct stat after {};
    ASSERT_EQ(lstat(File().c_str(), &after), 0) << c.name << " is still there";
    // The same inode and mode mean the entry was left in place, not removed and made again under
    // the same name.
    EXPECT_EQ(after.st_ino, before.st_ino) << c.name;
    EXPECT_EQ(after.st_mode, before.st_mode) << c.name;
    EXPECT_EQ(FolderNames(), std::set<std::string>{"Zulp.settings"}) << c.name << ": nothing set aside or left";
    EXPECT_FALSE(fs::exists(missing)) << c.name;
    // remove_all serves for the folder as for the rest, and removes a symlink without touching
    // what it leads to.
    fs::remove_all(File());
  }
  // Run as root, a store that moved or replaced a link's target could have taken the device itself
  // away.
  EXPECT_TRUE(fs::exists("/dev/null"));
}

TEST_F(SettingsStoreTest, AFileThatCannotBeReadIsReportedAndKept) {
  Put(File(), kBlock);
  ASSERT_EQ(chmod(File().c_str(), 0), 0);
  // Gives its answer as a bool because it may run in a forked child, where a failed EXPECT would
  // be recorded in the child's memory and lost.
  auto refused = [&] {
    host::SettingsStore store(File().string());
    std::string warning, error;
    const bool loaded = store.Load(8, warning).has_value();
    const bool saved = store.Save(kOtherBlock.data(), 8, error);
    // The child can return only an exit status, so the warning goes to stderr, which is unbuffered
    // and so survives the _exit.
    if (warning.find("cannot read") == std::string::npos) std::fprintf(stderr, "warned: %s\n", warning.c_str());
    return !loaded && warning.find("cannot read") != std::string::npos && !saved;
  };
  if (geteuid() != 0) {
    EXPECT_TRUE(refused());
  } else {
    const passwd* user = getpwnam("zulptest");
    if (user == nullptr) GTEST_SKIP() << "root reads every file, and there is no user zulptest: run scripts/setup test";
    // The user gets the folders as well as the file. Otherwise the store could refuse for the
    // owner of a folder, and the file's mode would not be what is tested.
    for (const fs::path& path : {fRoot, Folder(), File()}) {
      ASSERT_EQ(chown(path.c_str(), user->pw_uid, user->pw_gid), 0) << path;
    }
    EXPECT_TRUE(AsTheUser(*user, refused)) << "refused, as the file's own user";
  }
  // Mode 0 would keep Contents from reading the file when the tests run as an ordinary user.
  ASSERT_EQ(chmod(File().c_str(), 0600), 0);
  EXPECT_EQ(Contents(File()), kBlock);
}

TEST_F(SettingsStoreTest, ASymlinkToARegularFileIsFollowedBothWays) {
  // Settings kept in a dotfile folder, linked into place.
  const fs::path dotfiles = fRoot / "dotfiles";
  fs::create_directory(dotfiles);
  fs::permissions(dotfiles, fs::perms::owner_all);
  Put(dotfiles / "Zulp.settings", kBlock);
  fs::create_symlink(dotfiles / "Zulp.settings", File());

  host::SettingsStore store(File().string());
  std::string warning, error;
  const auto block = store.Load(8, warning);
  ASSERT_TRUE(block.has_value()) << warning;
  EXPECT_EQ(std::string(block->begin(), block->end()), kBlock);
  ASSERT_TRUE(store.Save(kOtherBlock.data(), 8, error)) << error;
  // A rename onto the link's own path would have replaced it with a file and left the old block in
  // the dotfile folder.
  EXPECT_TRUE(fs::is_symlink(File())) << "the link stays";
  EXPECT_EQ(Contents(dotfiles / "Zulp.settings"), kOtherBlock);
}

TEST_F(SettingsStoreTest, ABadFileASymlinkLeadsToIsKeptOnceAndTheLinkStaysUsable) {
  const fs::path dotfiles = fRoot / "dotfiles";
  fs::create_directory(dotfiles);
  fs::permissions(dotfiles, fs::perms::owner_all);
  Put(dotfiles / "Zulp.settings", "abc");
  fs::create_symlink(dotfiles / "Zulp.settings", File());

  // Where a link is involved the bad file is copied and stays in place, so the second run meets it
  // again. Both runs must name the kept copy, yet only one may exist afterwards.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    host::SettingsStore store(File().string());
    std::string warning;
    EXPECT_FALSE(store.Load(8, warning).has_value());
    EXPECT_FALSE(store.Refused()) << warning;
    EXPECT_NE(warning.find("kept as"), std::string::npos) << warning;
    EXPECT_TRUE(fs::exists(File())) << "the link still leads to a file";
  }
  std::vector<fs::path> kept;
  for (const auto& entry : fs::directory_iterator(dotfiles)) {
    if (entry.path().filename() != "Zulp.settings") kept.push_back(entry.path());
  }
  ASSERT_EQ(kept.size(), 1u) << "one copy, however many runs find the file";
  EXPECT_EQ(Contents(kept[0]), "abc");

  // The panel's next setting replaces the bad file where the link leads.
  host::SettingsStore store(File().string());
  std::string warning, error;
  store.Load(8, warning);
  ASSERT_TRUE(store.Save(kBlock.data(), 8, error)) << error;
  EXPECT_TRUE(fs::is_symlink(File()));
  EXPECT_EQ(Contents(dotfiles / "Zulp.settings"), kBlock);
  EXPECT_EQ(Contents(kept[0]), "abc");
}

// The three contents differ in length and none is 8 bytes, so each is set aside. Had one copy
// overwritten another, the set of contents read back would be short of one.
TEST_F(SettingsStoreTest, CopiesSetAsideNeverReplaceOneAnother) {
  std::set<std::string> kept;
  for (const std::string bad : {"abc", "defg", "hijkl"}) {
    Put(File(), bad);
    host::SettingsStore store(File().string());
    std::string warning;
    EXPECT_FALSE(store.Load(8, warning).has_value());
    EXPECT_FALSE(store.Refused()) << warning;
    EXPECT_FALSE(fs::exists(File()));
  }
  for (const auto& entry : fs::directory_iterator(Folder())) kept.insert(Contents(entry.path()));
  EXPECT_EQ(kept, (std::set<std::string>{"abc", "defg", "hijkl"})) << "three runs in one second keep three copies";
}

TEST_F(SettingsStoreTest, AFolderOfRootsIsNoOtherUsersOwn) {
  // A folder of root's, 0755, and in it a file of the user's: the user's
  // settings never live there, through a symlink or not.
  const passwd* user = getpwnam("zulptest");
  if (geteuid() != 0 || user == nullptr) GTEST_SKIP() << "needs root and the user zulptest (scripts/setup test)";
  const fs::path roots = fRoot / "roots";
  fs::create_directory(roots);
  ASSERT_EQ(chmod(roots.c_str(), 0755), 0);
  Put(roots / "Zulp.settings", kBlock);
  ASSERT_EQ(chown((roots / "Zulp.settings").c_str(), user->pw_uid, user->pw_gid), 0);
  // The user must be able to pass through fRoot to reach either path, or the refusal would come
  // from the wrong folder.
  ASSERT_EQ(chmod(fRoot.c_str(), 0755), 0);
  // The link's folder is the user's own, so on this route only the folder the link leads to can be
  // the reason to refuse.
  const fs::path link = fRoot / "theirs";
  fs::create_directory(link);
  ASSERT_EQ(chown(link.c_str(), user->pw_uid, user->pw_gid), 0);
  fs::create_symlink(roots / "Zulp.settings", link / "Zulp.settings");
  for (const fs::path& path : {roots / "Zulp.settings", link / "Zulp.settings"}) {
    EXPECT_TRUE(AsTheUser(*user, [&] {
      host::SettingsStore store(path.string());
      std::string warning, error;
      const bool loaded = store.Load(8, warning).has_value();
      const bool saved = store.Save(kOtherBlock.data(), kOtherBlock.size(), error);
      return !loaded && warning.find("belongs to another user") != std::string::npos && !saved;
    })) << path << ": refused";
    EXPECT_EQ(Contents(roots / "Zulp.settings"), kBlock) << path;
  }
}

TEST_F(SettingsStoreTest, WithoutHomeTheHomeIsTheUsersOwn) {
  const char* home = std::getenv("HOME");
  // Copied into a string because the pointer from getenv need not stay good once the environment
  // is changed.
  const std::string saved = home != nullptr ? home : "";
  const char* config = std::getenv("XDG_CONFIG_HOME");
  const std::string savedConfig = config != nullptr ? config : "";
  unsetenv("HOME");
  unsetenv("XDG_CONFIG_HOME");
  const std::string path = host::SettingsStore::DefaultPath("Zulp");
  // The environment is restored before any assertion can end the test early.
  if (!saved.empty()) setenv("HOME", saved.c_str(), 1);
  if (!savedConfig.empty()) setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);

  // The expected home comes from the user database, the one source left with HOME unset.
  const passwd* user = getpwuid(getuid());
  ASSERT_NE(user, nullptr);
  EXPECT_EQ(path, (fs::path(user->pw_dir) / ".config" / "zulp" / "Zulp.settings").string())
      << "never a folder relative to wherever zulp was started";
}

}  // namespace
