// zulp as the hack of the real screen-saver daemons on X11: xscreensaver's
// and mate-screensaver's.
#include "BoundedCommand.h"
#include "DiscCheck.h"
#include "Eventually.h"
#include "MateScreensaverSession.h"
#include "MissingSetup.h"
#include "ProgramRunner.h"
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
  MateScreensaverSession session;
  std::string why;
  if (!session.Start(fServer, fRunner, why)) {
    SKIP_IF_NOT_SET_UP_ELSE_FAIL(why);
  }

  // Black, with a disc of the picture the user chose; Zulp's default radius, as the file gives no --size.
  const DiscCheck disc = WatchDisc(
      fServer, 0, 0, 1279, 1023, [](int, int) { return MateScreensaverSession::kPicture; }, 2, 3.14159 * 400, 120);
  EXPECT_NEAR(disc.lit, 3.14159 * 400, 120) << session.Log();
  EXPECT_EQ(disc.wrong, 0);
  EXPECT_FALSE(session.Zulps().empty()) << "the daemon started the hack";

  session.End();
  EXPECT_TRUE(Eventually([&] { return session.Zulps().empty(); }, 100)) << "deactivation ends zulp\n" << session.Log();
  EXPECT_TRUE(session.Ended()) << "the session ends";
  EXPECT_EQ(session.DaemonLog().find("zulp:"), std::string::npos) << "zulp had nothing to say\n" << session.DaemonLog();
}

}  // namespace
