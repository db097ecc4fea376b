// xscreensaver's own settings dialog with Zulp installed as the package
// installs it: listed after `zulp --add-to-xscreensaver`, its page offering
// the picture's source and folder, and what is chosen there reaching the
// zulp of the dialog's preview.
#include "BoundedCommand.h"
#include "DiscCheck.h"
#include "Eventually.h"
#include "PngFile.h"
#include "ProgramRunner.h"
#include "SessionNamespace.h"
#include "XServer.h"

#include "OS.h"
#include "PixelBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>

namespace {

namespace fs = std::filesystem;

constexpr uint32_t kOrange = 0xff8000u;

// Screen pixels within a few steps of orange: no colour of the dialog's, nor
// of the colour bars xscreensaver's helper shows when it has no picture.
int OrangePixels(const std::vector<uint32_t>& shot) {
  return int(std::count_if(shot.begin(), shot.end(), [](uint32_t pixel) {
    return std::abs(int(pixel >> 16 & 255) - 0xff) + std::abs(int(pixel >> 8 & 255) - 0x80) +
               std::abs(int(pixel & 255)) <= 6;
  }));
}

// The resources of an xscreensaver file as one line each: the dialog
// wraps long entries over continued lines wherever there is a blank.
std::string Unwrapped(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\n') {
      ++i;
      continue;
    }
    const bool blank = text[i] == ' ' || text[i] == '\t';
    if (!blank) out += text[i];
    else if (!out.empty() && out.back() != ' ') out += ' ';
  }
  return out;
}

class XScreenSaverSettingsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The dialog reads hack pages only from xscreensaver's folder, and runs
    // hacks from its own: in a mount namespace of the test's own, this
    // build's zulp and page are laid over both. It runs as the unprivileged
    // user scripts/setup makes, with a D-Bus session and accessibility bus
    // of its own, through which the driver works its controls.
    if (geteuid() != 0) GTEST_SKIP() << "the mount namespace needs root";
    if (!RunBounded("command -v xscreensaver-settings >/dev/null && id zulptest >/dev/null 2>&1 && "
                    "/usr/bin/python3 -c \"import gi; gi.require_version('Atspi', '2.0')\" 2>/dev/null")) {
      GTEST_SKIP() << "no xscreensaver-settings, accessibility bindings or user zulptest: run scripts/setup test";
    }
    ASSERT_TRUE(fServer.Start(1920, 1080, 24)) << "Xvfb did not start";
  }

  XServer fServer;
  ProgramRunner fRunner;
};

TEST_F(XScreenSaverSettingsTest, ThePageChoosesAFolderWhoseImageTheDiscShows) {
  const fs::path root = fRunner.Root(), home = root / "home", hacks = root / "hacks", pages = root / "pages";
  const fs::path build = fs::path(ZULP_PROGRAM).parent_path();
  for (const fs::path& folder : {home, hacks, pages, root / "hacks-work", root / "pages-work", root / "run",
                                 root / "my pictures"}) {
    fs::create_directories(folder);
  }
  fs::copy(build / "zulp", hacks / "zulp");
  fs::copy(build / "add-ons", hacks / "add-ons", fs::copy_options::recursive);
  fs::copy(build / "lib", hacks / "lib", fs::copy_options::recursive);
  fs::copy(ZULP_XML, pages / "zulp.xml");
  // The user runs the driver too, and may not reach into the source tree (a clone in root's home).
  fs::copy(ZULP_SETTINGS_DRIVER, root / "driver.py");
  fs::permissions(root / "run", fs::perms::owner_all);

  // One image in the folder the page is to choose, whose name has a space, as
  // many a picture folder's has. (The helper passes over pictures smaller than
  // 500 pixels a side.)
  render::PixelBuffer orange;
  ASSERT_EQ(orange.Allocate(1280, 1024, B_RGB32), 0);
  for (int32 y = 0; y < 1024; ++y) std::fill_n(reinterpret_cast<uint32*>(orange.View().Row(y)), 1280, 0xff000000u | kOrange);
  std::string error;
  ASSERT_TRUE(host::WritePng((root / "my pictures" / "orange.png").string(), orange.View(), error)) << error;

  // A fresh user: the one documented step, then Zulp chosen, and the
  // Advanced tab's sources all off, so that only Zulp's page can choose the picture.
  ASSERT_TRUE(RunBounded("env HOME=" + home.string() + " " + ZULP_PROGRAM + " --add-to-xscreensaver >" +
                         (root / "added.log").string() + " 2>&1"))
      << ReadWholeFile(root / "added.log");
  const std::string listed = ReadWholeFile(home / ".xscreensaver");
  ASSERT_NE(listed.find("\"Zulp\"\t\tzulp --root"), std::string::npos) << listed;
  std::ofstream(home / ".xscreensaver", std::ios::app)
      << "mode: one\nselected: 0\ngrabDesktopImages: False\ngrabVideoFrames: False\nchooseRandomImages: False\n"
         "imageDirectory: /nonexistent\n";

  const fs::path begin = root / "begin", chosen = root / "chosen", done = root / "done";
  const fs::path log = root / "dialog.log", driverLog = root / "driver.log";
  std::ofstream(root / "session.sh")
      << "xscreensaver-settings --debug >" << log.string() << " 2>&1 &\n"
      << "dialog=$!\n"
      << "/usr/bin/python3 " << (root / "driver.py").string() << " '" << (root / "my pictures").string() << "' "
      << begin.string() << " " << chosen.string() << " "
      << done.string() << " >" << driverLog.string() << " 2>&1\n"
      << "kill $dialog\nwait\n";
  ASSERT_TRUE(RunBounded("chown -R zulptest " + root.string()));
  const std::string environment = "env DISPLAY=" + fServer.Name() + " HOME=" + home.string() +
                                  " XDG_RUNTIME_DIR=" + (root / "run").string() + " XDG_CONFIG_HOME=" +
                                  (home / ".config").string() + " XDG_CACHE_HOME=" + (home / ".cache").string();
  auto overlay = [&](const char* lower, const fs::path& upper, const fs::path& work) {
    return "mount -t overlay overlay -o lowerdir=" + std::string(lower) + ",upperdir=" + upper.string() +
           ",workdir=" + work.string() + " " + lower;
  };
  const std::string session = "unshare -m sh -c '" + overlay("/usr/libexec/xscreensaver", hacks, root / "hacks-work") +
                              " && " + overlay("/usr/share/xscreensaver/config", pages, root / "pages-work") +
                              " && exec runuser -u zulptest -- " + environment + " dbus-run-session -- sh " +
                              (root / "session.sh").string() + "' >" + (root / "session.log").string() +
                              " 2>&1 & echo $! >" + (root / "session.pid").string();
  ASSERT_TRUE(RunBounded(session));
  SessionNamespace inTheSession;
  const std::string sessionPid = ReadWholeFile(root / "session.pid");
  ASSERT_FALSE(sessionPid.empty());
  ASSERT_TRUE(inTheSession.Await(pid_t(std::stoi(sessionPid)))) << ReadWholeFile(root / "session.log");
  auto finish = [&] {
    std::ofstream(done) << "";
    return Eventually([&] { return kill(pid_t(std::stoi(sessionPid)), 0) != 0; }, 150);
  };

  // Zulp is the dialog's choice: its preview runs this build's zulp.
  EXPECT_TRUE(Eventually([&] { return !inTheSession.ProcessesOf("/usr/libexec/xscreensaver/zulp").empty(); }, 300))
      << ReadWholeFile(log);
  EXPECT_EQ(OrangePixels(fServer.Screenshot()), 0) << "nothing chose the folder yet";
  // The dialog sets Zulp's description under the preview on one line, and
  // grows to hold it: it still fits a laptop's screen, as with most hacks.
  const std::vector<XWindowAttributes> dialog = fServer.ShownWindowsNamed("XScreenSaver: Zulp Settings");
  EXPECT_EQ(dialog.size(), 1u) << "the dialog's window is named after the hack chosen";
  for (const XWindowAttributes& window : dialog) {
    EXPECT_LE(window.width, 1366) << "wider than a screen 1366 pixels wide";
  }

  // Only now may the driver open the settings page, which is named after the hack too.
  std::ofstream(begin) << "";

  const bool madeTheChoice = Eventually([&] { return fs::exists(chosen); }, 600);
  if (!madeTheChoice) {
    finish();
    FAIL() << ReadWholeFile(driverLog) << ReadWholeFile(log);
  }
  // The page's choice is in the user's file (the folder quoted), and the
  // preview's disc, Zulp's default radius of 20, shows the folder's one image.
  int orangeSeen = 0;
  Eventually([&] {
    orangeSeen = OrangePixels(fServer.Screenshot());
    return std::fabs(orangeSeen - 3.14159 * 400) < 80;
  }, 150);
  EXPECT_NEAR(orangeSeen, 3.14159 * 400, 80) << ReadWholeFile(log);
  const std::string stored = Unwrapped(ReadWholeFile(home / ".xscreensaver"));
  EXPECT_NE(stored.find("zulp --root --picture-from images --image-folder \"" + (root / "my pictures").string() + "\""),
            std::string::npos)
      << stored;

  EXPECT_TRUE(finish()) << "the session ends";
  EXPECT_EQ(ReadWholeFile(driverLog), "") << "the driver found every control";
}

}  // namespace
