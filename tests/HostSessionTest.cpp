// The module's life in the host, as far as the stored settings go: a run of
// the panel stores what the module hands back, a saving run never writes,
// and a run that could not hand the stored block in never writes one back.
#include "HostSession.h"

#include "SettingsBlock.h"

#include <unistd.h>

#include <gtest/gtest.h>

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

  // One run of the module with the given use, ending in Finish; false when Finish reported a failure.
  bool Run(host::HostSession::Use use, void* (*newBlock)(size_t) = nullptr, bool leaveStored = false) {
    host::Options options;
    options.module = ZULP_IMAGE;
    options.settings = File().string();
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
    EXPECT_TRUE(Run(c.use, c.newBlock)) << c.name;
    EXPECT_EQ(Contents(File()), Block(42)) << c.name << ": the stored 42 stays";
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

}  // namespace
