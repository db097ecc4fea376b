// `cmake --install` as a packager runs it: what goes where, that the
// manifest names every file, and that the installed zulp finds its image
// and its library wherever the tree is put.
#include "BoundedCommand.h"
#include "LibraryLookalikes.h"
#include "ProgramRunner.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

namespace fs = std::filesystem;

namespace {

std::set<std::string> FilesUnder(const fs::path& root) {
  std::set<std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (!entry.is_directory() || entry.is_symlink()) files.insert("/" + entry.path().lexically_relative(root).string());
  }
  return files;
}

TEST(InstallLayoutTest, EveryFileIsWhereDebianLooksAndInTheManifest) {
  ProgramRunner runner;
  const fs::path root = runner.Root() / "root";
  const std::string install = "DESTDIR=" + root.string() + " '" CMAKE_COMMAND "' --install '" ZULP_BUILD_DIR
                              "' >" + (runner.Root() / "install.log").string() + " 2>&1";
  ASSERT_TRUE(RunBounded(install.c_str())) << ReadWholeFile(runner.Root() / "install.log");

  const std::set<std::string> installed = FilesUnder(root);
  std::set<std::string> manifest;
  std::istringstream lines(ReadWholeFile(fs::path(ZULP_BUILD_DIR) / "install_manifest.txt"));
  for (std::string line; std::getline(lines, line);) manifest.insert(line);
  EXPECT_EQ(installed, manifest) << "the manifest names every file installed, links included";

  // Under the prefix (/usr unless the build was configured otherwise), where Debian's hosts look.
  const std::string prefix = ZULP_INSTALL_PREFIX, lib = prefix + "/" ZULP_LIB_DIR;
  for (const std::string& wanted : {prefix + "/libexec/xscreensaver/zulp", prefix + "/bin/zulp", lib + "/add-ons/Zulp",
                                    lib + "/libzulpplatform.so.1", prefix + "/share/xscreensaver/config/zulp.xml",
                                    prefix + "/share/applications/screensavers/zulp.desktop",
                                    prefix + "/share/man/man6/zulp.6"}) {
    EXPECT_TRUE(installed.count(wanted)) << wanted;
  }
  EXPECT_EQ(fs::read_symlink(root.string() + prefix + "/bin/zulp"), fs::path("../libexec/xscreensaver/zulp"));
  for (const std::string& file : installed) {
    EXPECT_EQ(file.find("/libexec/xscreensaver/lib"), std::string::npos) << "nothing generic in the hack folder";
    EXPECT_EQ(file.find("/libexec/xscreensaver/add-ons"), std::string::npos) << file;
  }

  // mate-screensaver's entry is one the desktop's own checker accepts.
  if (RunBounded("command -v desktop-file-validate >/dev/null")) {
    const std::string validate = "desktop-file-validate '" + root.string() + prefix +
                                 "/share/applications/screensavers/zulp.desktop" +
                                 "' >" + (runner.Root() / "validate.log").string() + " 2>&1";
    EXPECT_TRUE(RunBounded(validate.c_str())) << ReadWholeFile(runner.Root() / "validate.log");
  }

  // The tree works where it was put: the program finds its image and library by relative paths, and
  // none in the folder it runs in.
  ASSERT_FALSE(PlantLibraryLookalikes(runner.Work()).empty());
  const ProgramResult run =
      runner.Run(root.string() + prefix + "/bin/zulp", {"--headless", "--frames", "2", "--screen", "64x48", "--out", "x.png"});
  EXPECT_EQ(run.status, 0) << run.err;

  for (const std::string& file : manifest) fs::remove(root.string() + file);
  EXPECT_EQ(FilesUnder(root), std::set<std::string>{}) << "removing the manifest's files leaves none behind";
}

}  // namespace
