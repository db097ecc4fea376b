// Zulp's line in a user's ~/.xscreensaver: the one line it adds, nothing
// else changed, once however often it runs, the file's owner and mode kept,
// never through a symlink, and xscreensaver's own list where there is none.
#include "XScreenSaverList.h"

#include "PlantedFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

using planted::Contents;
using planted::Put;

// The entry as it stands when others follow it. Where Zulp comes last, the tests cut the final two
// characters and put the newline back, which takes away the mark that continues the list on the
// next line.
const std::string kEntry = std::string(host::kZulpEntry) + "\n";

// An installed defaults file, cut down: two entries, one of them disabled.
const std::string kDefaults =
    "*mode:\t\t\trandom\n"
    "*programs:\t\t\t\t\t\t\t\t      \\\n"
    "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n"
    "-\t\t\t\tspotlight --root\t\t\t    \\n\n"
    "*timeout:\t\t0:10:00\n";

// Each test works on a preferences file and a defaults file in the fixture's own folder, so the
// user's real ones are not touched. Only the defaults exist at the start; a test that needs a
// preferences file writes it first.
class XScreenSaverListTest : public planted::PlantedFolder {
 protected:
  fs::path File() const { return Folder() / ".xscreensaver"; }
  fs::path Defaults() const { return Folder() / "XScreenSaver"; }

  void SetUp() override {
    PlantedFolder::SetUp();
    Put(Defaults(), kDefaults);
  }

  // The result tells success from failure, and outcome.added whether a line was written: a list
  // that already has Zulp gives true with added false.
  bool Add(host::ListOutcome& outcome) {
    return host::AddToXScreenSaverList(File().string(), Defaults().string(), outcome);
  }
};

TEST_F(XScreenSaverListTest, AddsOneLineAndChangesNothingElse) {
  struct Case {
    const char* name;
    std::string before;
    std::string after;
  };
  const std::string head = "# XScreenSaver Preferences File\ntimeout:\t0:10:00\n";
  const std::string tail = "pointerHysteresis: 10\n";
  // What kDefaults becomes in a user's file: the '*' before the name is gone, Zulp comes ahead of
  // maze, the disabled spotlight keeps its '-', and the timeout line is not taken along.
  const std::string installed = "programs:\t\t\t\t\t\t\t\t      \\\n" + kEntry +
                                "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n" + "-\t\t\t\tspotlight --root\t\t\t    \\n\n";
  // The expected texts are whole files, so a changed tab or newline anywhere fails. When the first
  // entry shares the name's line, what follows the colon moves to a line of its own with its
  // leading space kept, hence "\t\t\t\t maze". A missing last newline stays missing after an
  // existing list, but is supplied before an appended one, which would otherwise run into the
  // previous setting.
  const Case cases[] = {
      {"the name alone on its line",
       head + "programs:\t\t\t\t\\\n\t\t\t\tmaze --root\t\\n\\\n\t\t\t\tstarfish --root\t\\n\n" + tail,
       head + "programs:\t\t\t\t\\\n" + kEntry + "\t\t\t\tmaze --root\t\\n\\\n\t\t\t\tstarfish --root\t\\n\n" +
           tail},
      {"the first entry on the name's line",
       head + "programs: maze --root \\n\\\n\t\t\t\tstarfish --root\t\\n\n" + tail,
       head + "programs:\t\\\n" + kEntry + "\t\t\t\t maze --root \\n\\\n\t\t\t\tstarfish --root\t\\n\n" + tail},
      {"an empty list", head + "programs:\n" + tail,
       head + "programs:\t\\\n" + kEntry.substr(0, kEntry.size() - 2) + "\n" + tail},
      {"no last newline", head + "programs:\t\\\n\t\t\t\tmaze --root",
       head + "programs:\t\\\n" + kEntry + "\t\t\t\tmaze --root"},
      {"no list of its own: xscreensaver's, with Zulp, at the end", head + tail,
       head + tail + installed},
      {"no list of its own and no last newline", head + "pointerHysteresis: 10",
       head + "pointerHysteresis: 10\n" + installed},
      {"an empty file", "", installed},
  };
  // All cases share one path; each Put replaces what the case before left there.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Put(File(), c.before);
    host::ListOutcome outcome;
    ASSERT_TRUE(Add(outcome)) << outcome.message;
    EXPECT_TRUE(outcome.added);
    EXPECT_EQ(Contents(File()), c.after);

    // Again: Zulp is listed, and the file stays as it is.
    host::ListOutcome again;
    ASSERT_TRUE(Add(again)) << again.message;
    EXPECT_FALSE(again.added);
    EXPECT_EQ(Contents(File()), c.after);
  }
}

TEST_F(XScreenSaverListTest, AnEntryOfTheUsersOwnForZulpCounts) {
  // The first entry has a display name and further arguments, the second is disabled and gives a
  // full path. Both count as Zulp, so a user who turned it off does not get a second, enabled
  // line.
  for (const char* entry : {"\t\"Mine\"  zulp --root --size 90 \\n\\\n", "-\t/usr/bin/zulp --root\t\\n\\\n"}) {
    const std::string text = std::string("programs:\t\\\n") + entry + "\tmaze --root\t\\n\n";
    Put(File(), text);
    host::ListOutcome outcome;
    ASSERT_TRUE(Add(outcome)) << outcome.message;
    EXPECT_FALSE(outcome.added) << entry;
    EXPECT_EQ(Contents(File()), text);
  }
  // A hack whose name merely contains the word is not Zulp.
  Put(File(), "programs:\t\\\n\tzulpish --root\t\\n\n");
  host::ListOutcome outcome;
  ASSERT_TRUE(Add(outcome)) << outcome.message;
  EXPECT_TRUE(outcome.added);
}

TEST_F(XScreenSaverListTest, TheFileKeepsItsModeAndOwner) {
  Put(File(), "programs:\t\\\n\tmaze --root\t\\n\n");
  // Differs from the 0644 that a new file commonly gets under a umask of 022, so a replacement
  // that did not copy the mode would show.
  ASSERT_EQ(chmod(File().c_str(), 0640), 0);
  const bool root = geteuid() == 0;
  if (root) {
    // Only root may give a file away. For other users the owner checks below compare the user with
    // itself, and the mode is the real test.
    ASSERT_EQ(chown(File().c_str(), 65534, 65534), 0);
  }
  struct stat before {};
  ASSERT_EQ(stat(File().c_str(), &before), 0);

  host::ListOutcome outcome;
  ASSERT_TRUE(Add(outcome)) << outcome.message;
  struct stat after {};
  ASSERT_EQ(stat(File().c_str(), &after), 0);
  // A new file beside the old one has an inode of its own, which the name takes over when it is
  // renamed into place; writing into the old file would keep the number.
  EXPECT_NE(after.st_ino, before.st_ino) << "replaced whole, not written in place";
  // The mask drops the file type from st_mode and leaves the permission, setuid, setgid and sticky
  // bits.
  EXPECT_EQ(after.st_mode & 07777, 0640u);
  EXPECT_EQ(after.st_uid, before.st_uid);
  EXPECT_EQ(after.st_gid, before.st_gid);
  // A temporary file that outlived the replacement would appear here as a third name.
  EXPECT_EQ(FolderNames(), (std::set<std::string>{".xscreensaver", "XScreenSaver"})) << "nothing left behind";
}

TEST_F(XScreenSaverListTest, ASymlinkPlantedThereIsRefusedAndLeftAsItIs) {
  Put(Victim(), "programs:\t\\\n\tmaze --root\t\\n\n");
  fs::create_symlink(Victim(), File());
  host::ListOutcome outcome;
  EXPECT_FALSE(Add(outcome));
  EXPECT_NE(outcome.message.find("symlink"), std::string::npos) << outcome.message;
  EXPECT_EQ(Contents(Victim()), "programs:\t\\\n\tmaze --root\t\\n\n");
  // symlink_status looks at the link itself; plain status would follow it and report the target,
  // hiding a link that had been replaced by a file.
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(File())));
}

TEST_F(XScreenSaverListTest, AFileThatFailsToReadIsReportedNotTakenAsWhatWasRead) {
  // A regular file whose first read fails (address 0 is never mapped): a
  // part written back would lose the rest of the file.
  host::ListOutcome outcome;
  // The process's own memory opens like a file, but a read at its start fails with EIO, so the
  // failure comes after a successful open.
  EXPECT_FALSE(host::AddToXScreenSaverList("/proc/self/mem", Defaults().string(), outcome));
  EXPECT_FALSE(outcome.added);
  EXPECT_EQ(outcome.message, "cannot add Zulp to '/proc/self/mem': " + std::string(std::strerror(EIO)));
}

TEST_F(XScreenSaverListTest, WithoutAFileTheInstalledListIsWrittenWithZulp) {
  host::ListOutcome outcome;
  ASSERT_TRUE(Add(outcome)) << outcome.message;
  const std::string written = Contents(File());
  // Searched for rather than compared whole, so text before or after the list does not matter
  // here.
  EXPECT_NE(written.find("programs:\t\t\t\t\t\t\t\t      \\\n" + kEntry + "\t\t\t\tmaze --root\t\t\t\t    \\n\\\n" +
                         "-\t\t\t\tspotlight --root\t\t\t    \\n\n"),
            std::string::npos)
      << written;
  EXPECT_EQ(written.find("timeout"), std::string::npos) << "only the list: the rest stays xscreensaver's default";

  // Defaults that list nothing: Zulp is the whole list, its line continued by none.
  fs::remove(File());
  Put(Defaults(), "*programs:\n*timeout: 0:10:00\n");
  ASSERT_TRUE(Add(outcome)) << outcome.message;
  const std::string alone = Contents(File());
  EXPECT_NE(alone.find("programs:\t\t\t\t\t\t\t\t      \\\n" + kEntry.substr(0, kEntry.size() - 2) + "\n"),
            std::string::npos)
      << alone;
  EXPECT_EQ(alone.back(), '\n');
  // The character before the final newline: a backslash there would make the entry run on into a
  // line that does not exist.
  EXPECT_NE(alone[alone.size() - 2], '\\') << alone;
}

TEST_F(XScreenSaverListTest, WithoutDefaultsNothingIsWritten) {
  fs::remove(Defaults());
  host::ListOutcome outcome;
  EXPECT_FALSE(Add(outcome));
  EXPECT_NE(outcome.message.find("is xscreensaver installed?"), std::string::npos) << outcome.message;
  EXPECT_FALSE(fs::exists(fs::symlink_status(File())));

  // Now the defaults can be read but have no programs line, a separate failure with its own
  // message; again no preferences file may appear.
  Put(Defaults(), "*timeout: 0:10:00\n");
  EXPECT_FALSE(Add(outcome));
  EXPECT_NE(outcome.message.find("list no screen savers"), std::string::npos) << outcome.message;
  EXPECT_FALSE(fs::exists(fs::symlink_status(File())));
}

TEST_F(XScreenSaverListTest, TheInstalledDefaultsGiveEveryHackXScreenSaverLists) {
  if (!fs::exists(host::kXScreenSaverDefaults)) GTEST_SKIP() << "xscreensaver is not installed";
  const std::string defaults = Contents(host::kXScreenSaverDefaults);
  const size_t list = defaults.find("*programs:");
  ASSERT_NE(list, std::string::npos);
  // A backslash, an n and a bare newline end the last entry. Earlier entries have another
  // backslash before their newline, so they do not match.
  const size_t end = defaults.find("\\n\n", list);
  ASSERT_NE(end, std::string::npos);
  // From the line after the name through the end mark's three characters. With the newline at 10
  // and the mark at 50, it starts at 11 and takes 42 characters, up to and including 52.
  const std::string entries = defaults.substr(defaults.find('\n', list) + 1, end + 3 - defaults.find('\n', list) - 1);

  host::ListOutcome outcome;
  ASSERT_TRUE(host::AddToXScreenSaverList(File().string(), host::kXScreenSaverDefaults, outcome)) << outcome.message;
  // One unbroken match shows that the installed entries follow Zulp's line in their order, with
  // nothing lost or altered between them.
  EXPECT_NE(Contents(File()).find(kEntry + entries), std::string::npos) << "Zulp, then every installed entry";
}

}  // namespace
