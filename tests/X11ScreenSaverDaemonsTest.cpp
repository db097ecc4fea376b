// zulp as the hack of the real screen-saver daemons on X11: xscreensaver's
// and mate-screensaver's.
#include "BoundedCommand.h"
#include "DiscCheck.h"
#include "Eventually.h"
#include "MissingSetup.h"
#include "ProgramRunner.h"
#include "SessionNamespace.h"
#include "X11Fixture.h"
#include "XScreenSaverDaemon.h"

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using X11ScreenSaverDaemonsTest = X11Fixture;

TEST_F(X11ScreenSaverDaemonsTest, TheRealXScreenSaverDaemonRunsZulp) {
  XScreenSaverDaemon daemon;
  std::string why;
  if (!daemon.Start(fServer, fRunner, why)) {
    SKIP_IF_NOT_SET_UP_ELSE_FAIL(why);
  }
  ASSERT_TRUE(daemon.Command("-select 1"));
  const std::string zulp = daemon.Zulp();
  ASSERT_TRUE(Eventually([&] { return !ProcessesOf(zulp).empty(); }, 100)) << daemon.Log();
  // Black, but for a disc of the desktop as it was before blanking.
  const DiscCheck disc = WatchDisc(fServer, 0, 0, 1279, 1023, XServer::DesktopColour, 0, 3.14159 * 400, 120);
  EXPECT_NEAR(disc.lit, 3.14159 * 400, 120);
  EXPECT_EQ(disc.wrong, 0);

  ASSERT_TRUE(daemon.Command("-deactivate"));
  EXPECT_TRUE(Eventually([&] { return ProcessesOf(zulp).empty(); }, 50)) << "deactivation ends zulp";
  // xscreensaver hands the settings in: the stored file is neither read nor written.
  EXPECT_EQ(daemon.StoredSettings(), XScreenSaverDaemon::kSeven);

  // The daemon destroys its window while it ends the hack: cycle after cycle, no zulp is left behind.
  int leftBehind = 0, hung = 0;
  for (int cycle = 0; cycle < 50; ++cycle) {
    ASSERT_TRUE(daemon.Command("-select 1"));
    ASSERT_TRUE(Eventually([&] { return !ProcessesOf(zulp).empty(); }, 100)) << "cycle " << cycle;
    snooze(100000 + 20000 * (cycle % 10));
    ASSERT_TRUE(daemon.Command("-deactivate"));
    if (!Eventually([&] { return ProcessesOf(zulp).empty(); }, 150)) {
      ++leftBehind;
      // Whether a zulp left behind still answers a stop signal tells a lost signal from a hang.
      for (const pid_t orphan : ProcessesOf(zulp)) kill(orphan, SIGTERM);
      if (!Eventually([&] { return ProcessesOf(zulp).empty(); }, 10)) ++hung;
    }
    for (const pid_t orphan : ProcessesOf(zulp)) kill(orphan, SIGKILL);
  }
  EXPECT_EQ(leftBehind, 0) << "of 50 select and deactivate cycles; " << hung << " of them did not end on SIGTERM either";
  // The daemon ends its hack by a signal and takes its window away: an end, which zulp has nothing to say of.
  EXPECT_EQ(daemon.Log().find("zulp:"), std::string::npos) << daemon.Log();
}

TEST_F(X11ScreenSaverDaemonsTest, TheRealMateScreensaverDaemonRunsZulp) {
  // mate-screensaver runs only hacks from its known folders: in a mount
  // namespace of the test's own, this build's zulp is laid over
  // /usr/libexec/xscreensaver, where the package installs it. The daemon
  // runs as the unprivileged user scripts/setup makes, in a D-Bus session of its own.
  if (geteuid() != 0) GTEST_SKIP() << "the mount namespace needs root";
  if (!RunBounded("command -v mate-screensaver >/dev/null && id zulptest >/dev/null 2>&1")) {
    GTEST_SKIP() << "no mate-screensaver or no user zulptest: run scripts/setup test";
  }
  const std::filesystem::path root = fRunner.Root(), upper = root / "upper", home = root / "home";
  const std::filesystem::path build = std::filesystem::path(ZULP_PROGRAM).parent_path();
  for (const char* folder : {"upper", "overlay-work", "home", "run", "share/applications/screensavers"}) {
    std::filesystem::create_directories(root / folder);
  }
  std::filesystem::copy(build / "zulp", upper / "zulp");
  std::filesystem::copy(build / "add-ons", upper / "add-ons", std::filesystem::copy_options::recursive);
  std::filesystem::copy(build / "lib", upper / "lib", std::filesystem::copy_options::recursive);
  // The entry the package installs, as the build made it.
  std::filesystem::copy(build / "install" / "zulp.desktop", root / "share/applications/screensavers/zulp.desktop");
  ChooseAnOrangePicture();
  std::filesystem::copy(root / ".xscreensaver", home / ".xscreensaver");
  std::filesystem::copy(root / "pictures", home / "pictures");
  std::ofstream(home / ".xscreensaver") << "grabDesktopImages: False\nchooseRandomImages: True\nimageDirectory: "
                                        << (home / "pictures").string() << "\n";
  const std::filesystem::path done = root / "done", log = root / "daemon.log";
  std::ofstream(root / "mate.sh") << "gsettings set org.mate.screensaver mode single\n"
                                     "gsettings set org.mate.screensaver themes \"['screensavers-zulp']\"\n"
                                     "gsettings set org.mate.screensaver lock-enabled false\n"
                                     "mate-screensaver --no-daemon >" << log.string() << " 2>&1 &\n"
                                     "for i in $(seq 100); do mate-screensaver-command --query >/dev/null 2>&1 && break; sleep 0.1; done\n"
                                     "mate-screensaver-command --activate\n"
                                     "while [ ! -e " << done.string() << " ]; do sleep 0.1; done\n"
                                     "mate-screensaver-command --deactivate\n"
                                     "sleep 1\n"
                                     "mate-screensaver-command --exit\n"
                                     "wait\n";
  std::filesystem::permissions(root / "run", std::filesystem::perms::owner_all);
  ASSERT_TRUE(RunBounded(("chown -R zulptest " + root.string()).c_str()));
  const std::string environment = "env DISPLAY=" + fServer.Name() + " HOME=" + home.string() +
                                  " XDG_CONFIG_HOME=" + (home / ".config").string() +
                                  " XDG_CACHE_HOME=" + (home / ".cache").string() +
                                  " XDG_RUNTIME_DIR=" + (root / "run").string() +
                                  " XDG_DATA_DIRS=" + (root / "share").string() + ":/usr/share XDG_CURRENT_DESKTOP=MATE";
  const std::string session =
      "unshare -m sh -c 'mount -t overlay overlay -o lowerdir=/usr/libexec/xscreensaver,upperdir=" + upper.string() +
      ",workdir=" + (root / "overlay-work").string() + " /usr/libexec/xscreensaver && exec runuser -u zulptest -- " +
      environment + " dbus-run-session -- sh " + (root / "mate.sh").string() + "' >" + (root / "session.log").string() +
      " 2>&1 & echo $! >" + (root / "session.pid").string();
  ASSERT_TRUE(RunBounded(session.c_str()));
  const std::string sessionPid = ReadWholeFile(root / "session.pid");
  ASSERT_FALSE(sessionPid.empty());
  SessionNamespace inTheSession;
  ASSERT_TRUE(inTheSession.Await(pid_t(std::stoi(sessionPid)))) << ReadWholeFile(root / "session.log");
  const auto ours = [&] { return inTheSession.ProcessesOf("/usr/libexec/xscreensaver/zulp"); };

  // Black, with a disc of the picture the user chose; Zulp's default radius, as the file gives no --size.
  const DiscCheck disc =
      WatchDisc(fServer, 0, 0, 1279, 1023, [](int, int) { return 0xff8000u; }, 2, 3.14159 * 400, 120);
  EXPECT_NEAR(disc.lit, 3.14159 * 400, 120) << ReadWholeFile(log) << ReadWholeFile(root / "session.log");
  EXPECT_EQ(disc.wrong, 0);
  EXPECT_FALSE(ours().empty()) << "the daemon started the hack";

  std::ofstream(done) << "";
  EXPECT_TRUE(Eventually([&] { return ours().empty(); }, 100))
      << "deactivation ends zulp\n" << ReadWholeFile(log) << ReadWholeFile(root / "session.log");
  EXPECT_TRUE(Eventually([&] { return kill(pid_t(std::stoi(sessionPid)), 0) != 0; }, 150)) << "the session ends";
  EXPECT_EQ(ReadWholeFile(log).find("zulp:"), std::string::npos) << "zulp had nothing to say\n" << ReadWholeFile(log);
}

}  // namespace
