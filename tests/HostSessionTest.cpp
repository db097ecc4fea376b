// The module's life in the host, as far as the stored settings go: a run of
// the panel stores what the module hands back, a saving run never writes,
// a run that could not hand the stored block in never writes one back, and a
// stored radius the saver cannot draw with is set aside, not handed in.
#include "HostSession.h"

#include "SettingsBlock.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

std::string Block(double radius) {
  unsigned char bytes[kSettingsBlockSize];
  WriteSettingsBlock(bytes, radius);
  return std::string(reinterpret_cast<const char*>(bytes), kSettingsBlockSize);
}

std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class HostSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zulp-session-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fFolder = pattern;
    fs::permissions(fFolder, fs::perms::owner_all);
  }
  void TearDown() override { fs::remove_all(fFolder); }

  fs::path File() const { return fFolder / "Zulp.settings"; }

  // The options of a run of the built module with the test's own store.
  host::Options StoreOptions() const {
    host::Options options;
    options.module = ZULP_IMAGE;
    options.settings = File().string();
    return options;
  }

  static struct stat StatOf(const fs::path& path) {
    struct stat status {};
    stat(path.c_str(), &status);
    return status;
  }

  // One run of the module with the given use, ending in Finish; false when Finish reported a failure.
  bool Run(host::HostSession::Use use, void* (*newBlock)(size_t) = nullptr, bool leaveStored = false) {
    const host::Options options = StoreOptions();
    host::HostSession session;
    std::string error;
    EXPECT_TRUE(session.Open(options, error, newBlock)) << error;
    session.Initialize(use);
    if (leaveStored) session.LeaveStoredAsItWas();
    return session.Finish(error);
  }

  fs::path fFolder;
};

TEST_F(HostSessionTest, OnlyThePanelWritesAndOnlyWhatTheModuleWasHanded) {
  std::ofstream(File(), std::ios::binary) << Block(42);
  const struct {
    const char* name;
    host::HostSession::Use use;
    void* (*newBlock)(size_t);
  } cases[] = {
      {"saving", host::HostSession::Use::Saving, nullptr},
      {"the panel, the block handed in", host::HostSession::Use::Configuring, nullptr},
      {"the panel, no memory for the block", host::HostSession::Use::Configuring, [](size_t) -> void* { return nullptr; }},
      {"saving, no memory for the block", host::HostSession::Use::Saving, [](size_t) -> void* { return nullptr; }},
  };
  for (const auto& c : cases) {
    const ino_t inode = StatOf(File()).st_ino;
    EXPECT_TRUE(Run(c.use, c.newBlock)) << c.name;
    EXPECT_EQ(Contents(File()), Block(42)) << c.name << ": the stored 42 stays";
    EXPECT_EQ(StatOf(File()).st_ino, inode) << c.name << ": the file is not even written again";
  }
  // With nothing stored, a saving run writes nothing; the panel stores the module's value.
  fs::remove(File());
  EXPECT_TRUE(Run(host::HostSession::Use::Saving));
  EXPECT_FALSE(fs::exists(File()));
  // A panel closed with Cancel leaves the file as it was, even when there was none.
  EXPECT_TRUE(Run(host::HostSession::Use::Configuring, nullptr, true));
  EXPECT_FALSE(fs::exists(File()));
  EXPECT_TRUE(Run(host::HostSession::Use::Configuring));
  EXPECT_EQ(Contents(File()), Block(20));
}

// A host that hands the settings in on the command line (a window of its
// own, a zulp that starts one saver a screen, --size for one run) leaves the
// store alone, even from the panel; an empty XSCREENSAVER_WINDOW is no window.
TEST_F(HostSessionTest, SettingsHandedInOnTheCommandLineLeaveTheStoreAlone) {
  const char* const saverWindow = std::getenv("XSCREENSAVER_WINDOW");
  const std::string savedWindow = saverWindow != nullptr ? saverWindow : "";
  struct Case {
    const char* name;
    void (*set)(host::Options&);
    const char* environment;  // XSCREENSAVER_WINDOW, or null for none
    bool stores;
  };
  const Case cases[] = {
      {"--window-id", [](host::Options& o) { o.windowId = 0x400001; }, nullptr, false},
      {"--saver-of", [](host::Options& o) { o.saverOf = 1; }, nullptr, false},
      {"--size", [](host::Options& o) { o.size = 33.0; }, nullptr, false},
      {"XSCREENSAVER_WINDOW", [](host::Options&) {}, "0x400001", false},
      {"an empty XSCREENSAVER_WINDOW", [](host::Options&) {}, "", true},
  };
  for (const Case& c : cases) {
    fs::remove(File());
    if (c.environment != nullptr) setenv("XSCREENSAVER_WINDOW", c.environment, 1);
    else unsetenv("XSCREENSAVER_WINDOW");
    host::Options options = StoreOptions();
    c.set(options);
    host::HostSession session;
    std::string error;
    ASSERT_TRUE(session.Open(options, error)) << error;
    session.Initialize(host::HostSession::Use::Configuring);
    EXPECT_TRUE(session.Finish(error)) << c.name << ": " << error;
    EXPECT_EQ(fs::exists(File()), c.stores) << c.name;
  }
  if (saverWindow != nullptr) setenv("XSCREENSAVER_WINDOW", savedWindow.c_str(), 1);
  else unsetenv("XSCREENSAVER_WINDOW");

  // A session that was never initialized has nothing to finish.
  const host::Options options = StoreOptions();
  host::HostSession session;
  std::string error;
  ASSERT_TRUE(session.Open(options, error)) << error;
  EXPECT_TRUE(session.Finish(error));
}

TEST_F(HostSessionTest, AStoredRadiusNoApertureCanBeDrawnWithIsSetAsideForTheDefault) {
  const struct {
    double radius;
    bool usable;
  } cases[] = {
      {NAN, false}, {INFINITY, false}, {-INFINITY, false}, {0.0, false}, {-5.0, false},
      {1e-300, false}, {0.5, false}, {0.999, false}, {8192.5, false}, {1e300, false},
      {1.0, true}, {3.0, true}, {37.5, true}, {150.0, true}, {8192.0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.radius);
    fs::remove_all(fFolder);
    fs::create_directory(fFolder);
    fs::permissions(fFolder, fs::perms::owner_all);
    std::ofstream(File(), std::ios::binary) << Block(c.radius);

    const host::Options options = StoreOptions();
    host::HostSession session;
    std::string error;
    ASSERT_TRUE(session.Open(options, error)) << error;
    testing::internal::CaptureStderr();
    session.Initialize(host::HostSession::Use::Configuring);
    const std::string warned = testing::internal::GetCapturedStderr();
    const double handedIn = session.Radius();
    ASSERT_TRUE(session.Finish(error)) << error;

    // What the panel stores back is what the module was handed.
    if (c.usable) {
      EXPECT_EQ(handedIn, c.radius);
      EXPECT_EQ(warned, "");
      EXPECT_EQ(Contents(File()), Block(c.radius));
    } else {
      EXPECT_EQ(handedIn, 20.0);
      EXPECT_NE(warned.find("is not a settings block (a radius of "), std::string::npos) << warned;
      EXPECT_EQ(Contents(File()), Block(20));
      int setAside = 0;
      for (const auto& entry : fs::directory_iterator(fFolder)) {
        if (entry.path() != File()) {
          ++setAside;
          EXPECT_EQ(Contents(entry.path()), Block(c.radius)) << "the bad block is kept as it was";
        }
      }
      EXPECT_EQ(setAside, 1);
    }
  }
}

}  // namespace
