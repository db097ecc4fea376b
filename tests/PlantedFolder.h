// A folder of the test's own for the files zulp writes, beside a file of
// "somebody else's" that nothing planted there may make it write through.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <stdlib.h>

namespace planted {

namespace fs = std::filesystem;

inline std::string Contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void Put(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

class PlantedFolder : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/zulp-store-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fRoot = pattern;
    fs::create_directories(Folder());
    fs::permissions(Folder(), fs::perms::owner_all);
    Put(Victim(), "somebody else's file");
  }
  void TearDown() override {
    std::error_code ignored;
    fs::permissions(fRoot, fs::perms::owner_all, ignored);
    fs::remove_all(fRoot, ignored);
  }

  fs::path Folder() const { return fRoot / "zulp"; }
  fs::path Victim() const { return fRoot / "victim"; }

  std::set<std::string> FolderNames() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(Folder())) names.insert(entry.path().filename().string());
    return names;
  }

  fs::path fRoot;
};

}  // namespace planted
