// zulp on an X server with more than one monitor: two RandR monitors of
// unequal sizes on one screen, two X screens, and Xinerama heads.
#include "BoundedCommand.h"
#include "DiscCheck.h"
#include "Eventually.h"
#include "MateScreensaverSession.h"
#include "MissingSetup.h"
#include "ProgramRunner.h"
#include "X11Fixture.h"
#include "XScreenSaverDaemon.h"
#include "XServer.h"

#include "BuiltInPicture.h"
#include "OS.h"
#include "PngFile.h"
#include "X11Display.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

// The frames of the savers' viewable windows, left to right.
std::vector<BRect> SaverWindowFrames(XServer& server) {
  std::vector<BRect> windows;
  for (const XWindowAttributes& shown : server.ShownWindowsNamed("Zulp")) {
    windows.emplace_back(float(shown.x), float(shown.y), float(shown.x + shown.width - 1),
                         float(shown.y + shown.height - 1));
  }
  std::sort(windows.begin(), windows.end(), [](const BRect& a, const BRect& b) { return a.left < b.left; });
  return windows;
}

// Xvfb showing its 3200 x 1080 screen on two monitors of unequal sizes, as
// xrandr --setmonitor makes them: 1920 x 1080 at the left, 1280 x 1024 beside
// it, and below that one a strip that no monitor shows.
class X11TwoMonitorsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fServer.Start(3200, 1080, 24)) << "Xvfb did not start";
    fServer.PaintDesktop();
    const std::string xrandr = "DISPLAY=" + fServer.Name() + " xrandr ";
    if (!RunBounded("command -v xrandr >/dev/null")) GTEST_SKIP() << "no xrandr: run scripts/setup test";
    ASSERT_TRUE(RunBounded(xrandr + "--setmonitor A 1920/508x1080/286+0+0 screen && " + xrandr +
                           "--setmonitor B 1280/338x1024/271+1920+0 none"));
    fRunner.environment["DISPLAY"] = fServer.Name();
  }

  // Looks until each monitor is black with one disc of the desktop whose area
  // is within `allowed` pixels of the expected; gives what it saw last of each.
  std::vector<DiscCheck> WatchDiscs(double area, double allowed) {
    return WatchDiscs(area, allowed, [](size_t, int x, int y) { return XServer::DesktopColour(x, y); });
  }
  // The same with another picture: `expected(m, x, y)` is its colour at a point of monitor m.
  template <typename Expected>
  std::vector<DiscCheck> WatchDiscs(double area, double allowed, Expected expected) {
    std::vector<DiscCheck> checks(2);
    for (int attempt = 0; attempt < 50; ++attempt) {
      const std::vector<uint32_t> shot = fServer.Screenshot();
      bool good = true;
      for (size_t m = 0; m < 2; ++m) {
        const BRect& monitor = kMonitors[m];
        checks[m] = CheckDisc(shot, 3200, int(monitor.left), int(monitor.top), int(monitor.right), int(monitor.bottom),
                              [&](int x, int y) { return expected(m, x, y); }, 0);
        good = good && std::fabs(checks[m].lit - area) <= allowed && checks[m].wrong == 0;
      }
      if (good) break;
      snooze(200000);
    }
    return checks;
  }

  // Makes the root that size, as a change of monitors does (xrandr turns off
  // the CRTC that no longer fits, and says so), and waits for it.
  bool ResizeRoot(int width, int height) {
    RunBounded("DISPLAY=" + fServer.Name() + " xrandr --fb " + std::to_string(width) + "x" + std::to_string(height) +
               " >/dev/null 2>&1");
    return Eventually([&] {
      ::Window root = 0;
      int x = 0, y = 0;
      unsigned w = 0, h = 0, border = 0, depth = 0;
      XGetGeometry(fServer.Connection(), fServer.Root(), &root, &x, &y, &w, &h, &border, &depth);
      return int(w) == width && int(h) == height;
    }, 30);
  }

  // The frame of the viewable top-level window that holds the point; invalid where none does.
  BRect WindowFrameAt(int x, int y) {
    XWindowAttributes attributes{};
    const ::Window window = fServer.FindWindowAt(x, y);
    if (window == 0 || !fServer.Attributes(window, attributes)) return BRect();
    return BRect(float(attributes.x), float(attributes.y), float(attributes.x + attributes.width - 1),
                 float(attributes.y + attributes.height - 1));
  }

  static constexpr BRect kMonitors[2] = {BRect(0, 0, 1919, 1079), BRect(1920, 0, 3199, 1023)};
  XServer fServer;
  ProgramRunner fRunner;
};

TEST_F(X11TwoMonitorsTest, EachMonitorHasItsOwnApertureAndNothingIsDrawnOutsideThem) {
  const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--fullscreen", "--size", "50"});
  const std::vector<DiscCheck> discs = WatchDiscs(3.14159 * 2500, 300);
  for (size_t m = 0; m < 2; ++m) {
    EXPECT_NEAR(discs[m].lit, 3.14159 * 2500, 300) << "monitor " << m << ": black but for one disc";
    EXPECT_EQ(discs[m].wrong, 0) << "monitor " << m << ": the disc shows what lay there";
    EXPECT_LE(discs[m].farthest, 51.5) << "monitor " << m << ": one disc, not two";
  }
  // The strip that no monitor shows is as the desktop left it.
  const std::vector<uint32_t> shot = fServer.Screenshot();
  int drawn = 0;
  for (int y = 1024; y < 1080; ++y)
    for (int x = 1920; x < 3200; ++x) drawn += shot[size_t(y) * 3200 + size_t(x)] != XServer::DesktopColour(x, y);
  EXPECT_EQ(drawn, 0) << "pixels drawn where no monitor shows them";
  // One window exactly over each monitor.
  const std::vector<BRect> windows = SaverWindowFrames(fServer);
  ASSERT_EQ(windows.size(), 2u);
  EXPECT_EQ(windows[0], kMonitors[0]);
  EXPECT_EQ(windows[1], kMonitors[1]);

  // A button on one monitor ends them all.
  const ::Window right = fServer.FindWindowAt(2500, 500);
  ASSERT_NE(right, 0u);
  fServer.SendButton(right);
  const ProgramResult result = fRunner.FinishWithin(zulp, 5);
  EXPECT_EQ(result.status, 0) << result.err;
  for (int waited = 0; waited < 100 && !fRunner.Running(ZULP_PROGRAM).empty(); ++waited) snooze(10000);
  EXPECT_TRUE(fRunner.Running(ZULP_PROGRAM).empty()) << "no saver is left";
}

TEST_F(X11TwoMonitorsTest, AMonitorThatComesGetsASaverAndOneThatGoesOrShrinksEndsOnlyItsOwn) {
  // The root as narrow as the left monitor: the right one shows nothing, as if not plugged in.
  ASSERT_TRUE(ResizeRoot(1920, 1080));
  const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--fullscreen", "--size", "50"});
  const double area = 3.14159 * 2500;
  auto discOn = [&](int rootWidth, BRect monitor) {
    DiscCheck check;
    for (int attempt = 0; attempt < 50; ++attempt) {
      check = CheckDisc(fServer.Screenshot(rootWidth, 1080), rootWidth, int(monitor.left), int(monitor.top),
                        int(monitor.right), int(monitor.bottom), XServer::DesktopColour, 0);
      if (std::fabs(check.lit - area) <= 300 && check.wrong == 0) break;
      snooze(200000);
    }
    return check;
  };
  auto savers = [&](size_t count) {
    return Eventually([&] { return fRunner.Running(ZULP_PROGRAM).size() == count + 1; }, 50);
  };
  EXPECT_TRUE(savers(1)) << "one monitor, one saver";
  EXPECT_NEAR(discOn(1920, kMonitors[0]).lit, area, 300) << "the left monitor";

  // Plugged in: the right monitor gets a saver of its own, over what it shows.
  ASSERT_TRUE(ResizeRoot(3200, 1080));
  EXPECT_TRUE(savers(2)) << "the new monitor has no saver";
  const std::vector<DiscCheck> discs = WatchDiscs(area, 300);
  for (size_t m = 0; m < 2; ++m) {
    EXPECT_NEAR(discs[m].lit, area, 300) << "monitor " << m;
    EXPECT_EQ(discs[m].wrong, 0) << "monitor " << m;
  }

  // Made narrower: a saver of the new size replaces its own; the left one's goes on.
  const BRect narrower(1920, 0, 2559, 1023);
  ASSERT_TRUE(ResizeRoot(2560, 1080));
  EXPECT_TRUE(Eventually([&] { return WindowFrameAt(2000, 500) == narrower; }, 50)) << "a window over what it shows";
  const DiscCheck narrowed = discOn(2560, narrower);
  EXPECT_NEAR(narrowed.lit, area, 300) << "the narrower monitor";
  EXPECT_EQ(narrowed.wrong, 0) << "the narrower monitor";
  EXPECT_EQ(WindowFrameAt(500, 500), kMonitors[0]);
  EXPECT_EQ(fRunner.Running(ZULP_PROGRAM).size(), 3u);

  // Unplugged: its saver ends, and no other.
  ASSERT_TRUE(ResizeRoot(1920, 1080));
  EXPECT_TRUE(savers(1)) << "the gone monitor's saver is still running";
  const std::vector<uint32_t> before = fServer.Screenshot(1920, 1080);
  snooze(300000);
  EXPECT_NE(fServer.Screenshot(1920, 1080), before) << "the left monitor's aperture stopped";

  fServer.SendButton(fServer.FindWindowAt(500, 500));
  const ProgramResult result = fRunner.FinishWithin(zulp, 5);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(Eventually([&] { return fRunner.Running(ZULP_PROGRAM).empty(); }, 10)) << "no saver is left";
}

TEST_F(X11TwoMonitorsTest, AMonitorThatShowsWhatAnotherShowsGetsNoSaverOfItsOwn) {
  // A projector cloning the right monitor: a third monitor, over the same place.
  ASSERT_TRUE(RunBounded("DISPLAY=" + fServer.Name() + " xrandr --setmonitor C 1280/338x1024/271+1920+0 none >/dev/null"));
  const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--fullscreen", "--size", "50"});
  const std::vector<DiscCheck> discs = WatchDiscs(3.14159 * 2500, 300);
  for (size_t m = 0; m < 2; ++m) {
    EXPECT_NEAR(discs[m].lit, 3.14159 * 2500, 300) << "monitor " << m << ": one disc";
    EXPECT_LE(discs[m].farthest, 51.5) << "monitor " << m << ": one disc, not two";
  }
  EXPECT_EQ(SaverWindowFrames(fServer).size(), 2u) << "one saver's window over each place";
  EXPECT_EQ(fRunner.Running(ZULP_PROGRAM).size(), 3u) << "two savers and the zulp that started them";
  kill(zulp, SIGTERM);
  EXPECT_EQ(fRunner.FinishWithin(zulp, 10).signal, SIGTERM);
}

TEST_F(X11TwoMonitorsTest, AWindowDestroyedUnderOneSaverEndsThemAllWithOneLine) {
  const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--fullscreen", "--size", "50"});
  const std::vector<DiscCheck> discs = WatchDiscs(3.14159 * 2500, 300);
  ASSERT_NEAR(discs[1].lit, 3.14159 * 2500, 300) << "the right monitor is saving";
  XDestroyWindow(fServer.Connection(), fServer.FindWindowAt(2500, 500));
  XSync(fServer.Connection(), False);
  const ProgramResult result = fRunner.FinishWithin(zulp, 10);
  EXPECT_EQ(result.status, 1) << result.err;
  const std::string said = "zulp: the window it drew in was destroyed; saving stopped\n";
  // A sanitizer build may add its own report after zulp's line.
  EXPECT_EQ(result.err.substr(0, said.size()), said);
  EXPECT_TRUE(Eventually([&] { return fRunner.Running(ZULP_PROGRAM).empty(); }, 10)) << "no saver is left";
}

TEST_F(X11TwoMonitorsTest, OnTheRootEachMonitorHasItsOwnApertureAndBlacksOutWhatAWindowUncovers) {
  // --root with no host window: the root, drawn in monitor by monitor.
  const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--root", "--size", "40"});
  const std::vector<DiscCheck> discs = WatchDiscs(3.14159 * 1600, 250);
  for (size_t m = 0; m < 2; ++m) {
    EXPECT_NEAR(discs[m].lit, 3.14159 * 1600, 250) << "monitor " << m;
    EXPECT_EQ(discs[m].wrong, 0) << "monitor " << m;
  }
  const std::vector<uint32_t> shot = fServer.Screenshot();
  int drawn = 0;
  for (int y = 1024; y < 1080; ++y)
    for (int x = 1920; x < 3200; ++x) drawn += shot[size_t(y) * 3200 + size_t(x)] != XServer::DesktopColour(x, y);
  EXPECT_EQ(drawn, 0) << "pixels drawn where no monitor shows them";

  // A window that opens over both monitors and goes again leaves the root's
  // background where it lay: each saver paints its own part of that black.
  ::Display* x = fServer.Connection();
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = WhitePixel(x, DefaultScreen(x));
  attributes.event_mask = ExposureMask;
  const ::Window over = XCreateWindow(x, fServer.Root(), 1500, 200, 900, 600, 0, CopyFromParent, InputOutput,
                                      CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
  XMapWindow(x, over);
  XEvent event;
  XWindowEvent(x, over, ExposureMask, &event);
  XDestroyWindow(x, over);
  XSync(x, False);
  const std::vector<DiscCheck> after = WatchDiscs(3.14159 * 1600, 250);
  for (size_t m = 0; m < 2; ++m) {
    EXPECT_NEAR(after[m].lit, 3.14159 * 1600, 250) << "monitor " << m << ": the uncovered desktop stays";
    EXPECT_EQ(after[m].wrong, 0) << "monitor " << m;
  }
  kill(zulp, SIGINT);
  EXPECT_EQ(fRunner.FinishWithin(zulp, 5).signal, SIGINT);
  EXPECT_EQ(PixelsOffTheDesktop(fServer), 0) << "each monitor's part of the root stays black";
}

TEST_F(X11TwoMonitorsTest, AStopSignalEndsEverySaverAndNoneOutlivesTheFirst) {
  for (const int signal : {SIGTERM, SIGKILL}) {
    const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--fullscreen", "--size", "30"});
    WatchDiscs(3.14159 * 900, 150);
    ASSERT_EQ(fRunner.Running(ZULP_PROGRAM).size(), 3u) << "the zulp started, and a saver for each monitor";
    kill(zulp, signal);
    const ProgramResult result = fRunner.FinishWithin(zulp, 5);
    EXPECT_EQ(result.signal, signal);
    // SIGTERM is passed on and each saver is waited for; SIGKILL leaves them
    // their parent-death signal. Either way none is left once the first has gone.
    for (int waited = 0; waited < 500 && !fRunner.Running(ZULP_PROGRAM).empty(); ++waited) snooze(10000);
    EXPECT_TRUE(fRunner.Running(ZULP_PROGRAM).empty()) << strsignal(signal) << ": no saver outlives the first";
    if (signal == SIGTERM) {
      EXPECT_EQ(result.err, "") << "the savers ended as asked, with nothing to say";
    }
    // The server lets go of the savers' windows a moment after they end.
    for (int waited = 0; waited < 200 && fServer.FindWindow("Zulp") != 0; ++waited) snooze(10000);
  }
}

// The words a process was started with.
std::vector<std::string> WordsOf(pid_t pid) {
  const std::string cmdline = ReadWholeFile("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> words;
  for (size_t start = 0; start < cmdline.size();) {
    const size_t end = cmdline.find('\0', start);
    words.push_back(cmdline.substr(start, end - start));
    start = end == std::string::npos ? cmdline.size() : end + 1;
  }
  return words;
}

// The word after `option`, or nothing when the option is not there.
std::optional<std::string> ValueOf(const std::vector<std::string>& words, const std::string& option) {
  const auto at = std::find(words.begin(), words.end(), option);
  if (at == words.end() || at + 1 == words.end()) return std::nullopt;
  return *(at + 1);
}

TEST_F(X11TwoMonitorsTest, EverySaverIsStartedWithTheRunsOwnOptions) {
  render::PixelBuffer picture;
  ASSERT_EQ(picture.Allocate(64, 48, B_RGB32), B_OK);
  std::string error;
  const std::string image = (fRunner.Work() / "picture.png").string();
  ASSERT_TRUE(host::WritePng(image, picture.View(), error)) << error;
  for (const std::string mode : {"--fullscreen", "--root"}) {
    const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {mode, "--size", "33.3", "--depth", "16", "--image", image, "--frames",
                                                    "100000", "--fps", "--stats", "--seed", "7", "--out", "shot.png",
                                                    "--seconds", "30"});
    std::vector<pid_t> savers;
    ASSERT_TRUE(Eventually([&] {
      savers = fRunner.Running(ZULP_PROGRAM);
      std::erase(savers, zulp);
      return savers.size() == 2;
    }, 500)) << mode;
    std::set<std::string> seeds;
    int outs = 0;
    double leastSeconds = 30;
    for (const pid_t saver : savers) {
      const std::vector<std::string> words = WordsOf(saver);
      const std::string said = mode + ": " + testing::PrintToString(words);
      EXPECT_NE(std::find(words.begin(), words.end(), mode), words.end()) << said;
      EXPECT_EQ(ValueOf(words, "--saver-of"), std::to_string(zulp)) << said;
      EXPECT_EQ(ValueOf(words, "--size"), "33.299999999999997") << said << ": the radius to the last bit";
      EXPECT_EQ(ValueOf(words, "--depth"), "16") << said;
      EXPECT_EQ(ValueOf(words, "--image"), image) << said;
      EXPECT_EQ(ValueOf(words, "--frames"), "100000") << said;
      for (const char* flag : {"--fps", "--stats"}) EXPECT_NE(std::find(words.begin(), words.end(), flag), words.end()) << said;
      const double seconds = std::stod(ValueOf(words, "--seconds").value_or("0"));
      EXPECT_GT(seconds, 20) << said;
      EXPECT_LE(seconds, 30) << said << ": what is left of the run's time";
      leastSeconds = std::min(leastSeconds, seconds);
      seeds.insert(ValueOf(words, "--seed").value_or(""));
      outs += ValueOf(words, "--out") == "shot.png";
    }
    EXPECT_EQ(seeds, (std::set<std::string>{"7", "8"})) << mode << ": a motion of its own each, replayed by the seed";
    EXPECT_EQ(outs, 1) << mode << ": the first screen's view alone";
    EXPECT_LT(leastSeconds, 30) << mode << ": the later saver has less of the run's time left";
    kill(zulp, SIGTERM);
    EXPECT_EQ(fRunner.FinishWithin(zulp, 10).signal, SIGTERM) << mode;
    for (int waited = 0; waited < 500 && !fRunner.Running(ZULP_PROGRAM).empty(); ++waited) snooze(10000);
    for (int waited = 0; waited < 200 && fServer.FindWindow("Zulp") != 0; ++waited) snooze(10000);
  }
}

TEST_F(X11TwoMonitorsTest, ASaverEndedByASignalEndsThemAllAndIsSaid) {
  const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--fullscreen"});
  std::vector<pid_t> savers;
  ASSERT_TRUE(Eventually([&] {
    savers = fRunner.Running(ZULP_PROGRAM);
    std::erase(savers, zulp);
    return savers.size() == 2;
  }, 500));
  kill(savers[0], SIGKILL);
  const ProgramResult result = fRunner.FinishWithin(zulp, 10);
  EXPECT_EQ(result.status, 1) << result.err;
  EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
  EXPECT_NE(result.err.find(" was ended by signal 9"), std::string::npos) << result.err;
  for (int waited = 0; waited < 500 && !fRunner.Running(ZULP_PROGRAM).empty(); ++waited) snooze(10000);
  EXPECT_TRUE(fRunner.Running(ZULP_PROGRAM).empty()) << "the other saver is ended too";
}

// A server that drives its monitors as two X screens of unequal sizes, a
// root window each (":N.0" and ":N.1"), which no window crosses.
TEST(X11TwoScreensTest, EveryScreensMonitorsComeOwnFirstEachNamedByADisplayThatOpensIt) {
  XServer server;
  server.AddScreen(800, 600);
  ASSERT_TRUE(server.Start(1024, 768, 24)) << "Xvfb did not start";
  const std::string number = server.Name().substr(1);
  struct Case {
    std::string display;
    int own;
  };
  const Case cases[] = {{":" + number, 0}, {":" + number + ".0", 0}, {":" + number + ".1", 1}, {"unix:" + number + ".1", 1}};
  const BRect sizes[] = {BRect(0, 0, 1023, 767), BRect(0, 0, 799, 599)};
  for (const Case& c : cases) {
    SCOPED_TRACE("DISPLAY=" + c.display);
    setenv("DISPLAY", c.display.c_str(), 1);
    std::string error;
    auto x = display::X11Display::Open(error);
    ASSERT_TRUE(x) << error;
    const std::vector<display::X11Monitor> monitors = x->EveryScreensMonitors();
    ASSERT_EQ(monitors.size(), 2u);
    EXPECT_EQ(monitors[0].screen, c.own) << "the display's own screen first";
    EXPECT_EQ(monitors[1].screen, 1 - c.own);
    for (const display::X11Monitor& monitor : monitors) {
      EXPECT_EQ(monitor.frame, sizes[monitor.screen]) << "screen " << monitor.screen;
      const std::string name = x->NameWithScreen(monitor.screen);
      ::Display* opened = XOpenDisplay(name.c_str());
      ASSERT_NE(opened, nullptr) << name;
      EXPECT_EQ(DefaultScreen(opened), monitor.screen) << name;
      XCloseDisplay(opened);
    }
    EXPECT_EQ(x->Monitors().size(), 1u) << "the display's own screen alone";
  }
  unsetenv("DISPLAY");
}

TEST(X11TwoScreensTest, TheDisplayNameForAnotherScreenKeepsAHostsColonsAndDots) {
  // The screen is what follows the last colon's first dot: a host's name or
  // address (a dotted name, an IPv4 or IPv6 address, a launchd socket's path)
  // goes through as it is.
  const struct {
    const char* display;
    const char* withScreenTwo;
  } cases[] = {
      {":0", ":0.2"},
      {":10.0", ":10.2"},
      {"unix:3.1", "unix:3.2"},
      {"saver.example.org:1", "saver.example.org:1.2"},
      {"192.168.0.7:0.0", "192.168.0.7:0.2"},
      {"::1:0", "::1:0.2"},
      {"fe80::2:12.1", "fe80::2:12.2"},
      {"::ffff:192.168.0.7:0", "::ffff:192.168.0.7:0.2"},
      {"/tmp/launch-a.b/org.xquartz:0", "/tmp/launch-a.b/org.xquartz:0.2"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(display::X11Display::NameWithScreen(c.display, 2), c.withScreenTwo) << c.display;
  }
}

TEST(X11TwoScreensTest, FullScreenCoversEveryScreenAndFollowsEachOnesChanges) {
  XServer server;
  server.AddScreen(800, 600);
  ASSERT_TRUE(server.Start(1024, 768, 24)) << "Xvfb did not start";
  for (const int screen : {1, 0}) {
    server.LookAt(screen);
    server.PaintDesktop();
  }
  // The pointer rests on the second screen, as it would after use there.
  ::Display* x = server.Connection();
  XWarpPointer(x, None, RootWindow(x, 1), 0, 0, 0, 0, 400, 300);
  XSync(x, False);
  ProgramRunner runner;
  runner.environment["DISPLAY"] = server.Name();
  const pid_t zulp = runner.Start(ZULP_PROGRAM, {"--fullscreen", "--size", "40"});
  const double area = 3.14159 * 1600;
  auto discOn = [&](int screen, int width, int height) {
    server.LookAt(screen);
    DiscCheck check;
    for (int attempt = 0; attempt < 50; ++attempt) {
      check = CheckDisc(server.Screenshot(width, height), width, 0, 0, width - 1, height - 1, XServer::DesktopColour, 0);
      if (std::fabs(check.lit - area) <= 250 && check.wrong == 0) break;
      snooze(200000);
    }
    return check;
  };
  for (const auto& [screen, width, height] : {std::tuple{0, 1024, 768}, std::tuple{1, 800, 600}}) {
    const DiscCheck disc = discOn(screen, width, height);
    EXPECT_NEAR(disc.lit, area, 250) << "screen " << screen << ": black but for one disc of its desktop";
    EXPECT_EQ(disc.wrong, 0) << "screen " << screen;
    EXPECT_LE(disc.farthest, 41.5) << "screen " << screen << ": one disc, not two";
  }

  // The second screen made smaller: a saver of the new size over all of it.
  RunBounded("DISPLAY=" + server.Name() + ".1 xrandr --fb 640x480 >/dev/null 2>&1");
  server.LookAt(1);
  EXPECT_TRUE(Eventually([&] {
    XWindowAttributes attributes{};
    const ::Window window = server.FindWindowAt(100, 100);
    return window != 0 && server.Attributes(window, attributes) && attributes.width == 640 &&
           attributes.height == 480;
  }, 50)) << "the smaller screen's saver covers it";
  const DiscCheck smaller = discOn(1, 640, 480);
  EXPECT_NEAR(smaller.lit, area, 250) << "the smaller screen";
  EXPECT_EQ(smaller.wrong, 0) << "the smaller screen";
  EXPECT_TRUE(Eventually([&] { return runner.Running(ZULP_PROGRAM).size() == 3; }, 50)) << "a saver for each screen";

  // A key, with the pointer on the second screen, ends them all.
  ASSERT_TRUE(RunBounded("DISPLAY=" + server.Name() + ".1 xdotool key a"));
  const ProgramResult result = runner.FinishWithin(zulp, 5);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(Eventually([&] { return runner.Running(ZULP_PROGRAM).empty(); }, 10)) << "no saver is left";
  // Xvfb frees a cursor twice as it ends with the pointer on a screen whose
  // size changed: the pointer goes back to the first before it does.
  XWarpPointer(x, None, RootWindow(x, 0), 0, 0, 0, 0, 10, 10);
  XSync(x, False);
}

// Two cards joined by Xinerama into one screen, 1024 x 768 and 800 x 600
// side by side, on a server that has no RandR then: below the right head
// lies a strip of the root that no monitor shows.
TEST(X11XineramaTest, EachHeadGetsASaverOfItsOwnWhereTheServerHasNoRandR) {
  if (!RunBounded("command -v Xorg >/dev/null && test -e /usr/lib/xorg/modules/drivers/dummy_drv.so")) {
    GTEST_SKIP() << "no Xorg with its dummy driver: run scripts/setup test";
  }
  XServer server;
  std::string why;
  if (!server.StartXinerama({{1024, 768}, {800, 600}}, why)) {
    if (geteuid() != 0) GTEST_SKIP() << why;
    FAIL() << why;
  }
  server.PaintDesktop();
  ProgramRunner runner;
  runner.environment["DISPLAY"] = server.Name();
  const pid_t zulp = runner.Start(ZULP_PROGRAM, {"--fullscreen", "--size", "40"});
  const std::vector<BRect> heads = {BRect(0, 0, 1023, 767), BRect(1024, 0, 1823, 599)};
  EXPECT_TRUE(Eventually([&] { return SaverWindowFrames(server) == heads; }, 50)) << "one saver exactly over each head";
  const double area = 3.14159 * 1600;
  for (size_t h = 0; h < heads.size(); ++h) {
    const BRect& head = heads[h];
    const DiscCheck disc = WatchDisc(server, int(head.left), int(head.top), int(head.right), int(head.bottom),
                                     XServer::DesktopColour, 0, area, 250);
    EXPECT_NEAR(disc.lit, area, 250) << "head " << h << ": black but for one disc of the desktop";
    EXPECT_EQ(disc.wrong, 0) << "head " << h;
    EXPECT_LE(disc.farthest, 41.5) << "head " << h << ": one disc, not two";
  }
  server.SendButton(server.FindWindowAt(1500, 300));
  const ProgramResult result = runner.FinishWithin(zulp, 5);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(Eventually([&] { return runner.Running(ZULP_PROGRAM).empty(); }, 10)) << "no saver is left";
}

// One dummy card of Xorg's with a monitor on each of two outputs, DUMMY0
// (1920 x 1080) at the left and DUMMY1 (1280 x 1024) beside it, as a card
// drives real monitors: each has an output and a CRTC, where xrandr's
// --setmonitor above makes monitors of a part of the screen.
class X11TwoOutputsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!RunBounded("command -v Xorg >/dev/null && test -e /usr/lib/xorg/modules/drivers/dummy_drv.so")) {
      GTEST_SKIP() << "no Xorg with its dummy driver: run scripts/setup test";
    }
    std::string why;
    if (!fServer.StartOutputs({{1920, 1080}, {1280, 1024}}, why)) {
      if (geteuid() != 0) GTEST_SKIP() << why;
      FAIL() << why;
    }
    fServer.PaintDesktop();
    fRunner.environment["DISPLAY"] = fServer.Name();
  }

  // Expects black with one disc of the picture on each monitor, within ten seconds.
  template <typename Expected>
  void ExpectDiscsOn(const std::vector<BRect>& monitors, double area, double allowed, Expected expected,
                     int tolerance) {
    for (size_t m = 0; m < monitors.size(); ++m) {
      const BRect& monitor = monitors[m];
      const DiscCheck disc = WatchDisc(fServer, int(monitor.left), int(monitor.top), int(monitor.right),
                                       int(monitor.bottom), expected, tolerance, area, allowed);
      EXPECT_NEAR(disc.lit, area, allowed) << "monitor " << m;
      EXPECT_EQ(disc.wrong, 0) << "monitor " << m;
    }
  }

  // The right monitor's 30 Hz mode, as a large television may run, beside its 60 Hz one.
  bool AddSlowMode() {
    return fServer.Xrandr("--newmode slow " + XServer::Modeline(1280, 1024, 30)) &&
           fServer.Xrandr("--addmode DUMMY1 slow");
  }

  // The run's saver on that output; 0 where it has none.
  pid_t SaverOn(const std::string& output) {
    for (const pid_t pid : fRunner.Running(ZULP_PROGRAM)) {
      const std::string cmdline = ReadWholeFile("/proc/" + std::to_string(pid) + "/cmdline");
      if (cmdline.find("--screen-name" + std::string(1, '\0') + output + '\0') != std::string::npos) return pid;
    }
    return 0;
  }

  // The presents a second each process makes over the same two seconds, a
  // second from now (where a change it was just told of has been taken in).
  static std::vector<double> PresentRates(const std::vector<pid_t>& processes) {
    snooze(1000000);
    std::vector<long> writes;
    for (const pid_t process : processes) writes.push_back(-WritesOf(process));
    snooze(2000000);
    std::vector<double> rates;
    for (size_t i = 0; i < processes.size(); ++i) rates.push_back(double(writes[i] + WritesOf(processes[i])) / 2);
    return rates;
  }

  // Expects presents a second about a 60 or a 30 Hz monitor's rate, and clear
  // of the other's (a slow build may draw fewer frames than 60 a second).
  static void ExpectPresentsAt(double rate, int hertz, const std::string& what) {
    const double least = hertz == 60 ? 40 : 20, most = hertz == 60 ? 90 : 40;
    EXPECT_GE(rate, least) << what << ": presents a second, at " << hertz << " Hz";
    EXPECT_LE(rate, most) << what << ": presents a second, at " << hertz << " Hz";
  }

  static constexpr BRect kLeft = BRect(0, 0, 1919, 1079), kRight = BRect(1920, 0, 3199, 1023);
  XServer fServer;
  ProgramRunner fRunner;
};

TEST_F(X11TwoOutputsTest, AnOutputTurnedOffEndsOnlyItsSaverAndOneTurnedOnOrMovedGetsANewOne) {
  const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--fullscreen", "--size", "50"});
  const double area = 3.14159 * 2500;
  auto saversOver = [&](const std::vector<BRect>& monitors) {
    return Eventually([&] {
      return SaverWindowFrames(fServer) == monitors && fRunner.Running(ZULP_PROGRAM).size() == monitors.size() + 1;
    }, 50);
  };
  EXPECT_TRUE(saversOver({kLeft, kRight})) << "a saver on each output";
  ExpectDiscsOn({kLeft, kRight}, area, 300, XServer::DesktopColour, 0);

  // Turned off: its saver ends, and the other's goes on.
  ASSERT_TRUE(fServer.Xrandr("--output DUMMY1 --off"));
  EXPECT_TRUE(saversOver({kLeft})) << "the right output's saver is still running";
  const std::vector<uint32_t> before = fServer.Screenshot(1920, 1080);
  snooze(300000);
  EXPECT_NE(fServer.Screenshot(1920, 1080), before) << "the left output's aperture stopped";

  // Turned on again, now at the left: each output has a new saver over its new place.
  ASSERT_TRUE(fServer.Xrandr("--output DUMMY1 --mode head1 --pos 0x0 --output DUMMY0 --pos 1280x0"));
  const std::vector<BRect> moved = {BRect(0, 0, 1279, 1023), BRect(1280, 0, 3199, 1079)};
  EXPECT_TRUE(saversOver(moved)) << "a saver over each output where it now is";
  ExpectDiscsOn(moved, area, 300, XServer::DesktopColour, 0);

  fServer.SendButton(fServer.FindWindowAt(2000, 500));
  const ProgramResult result = fRunner.FinishWithin(zulp, 5);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(Eventually([&] { return fRunner.Running(ZULP_PROGRAM).empty(); }, 10)) << "no saver is left";
}

TEST_F(X11TwoOutputsTest, EachSaverPresentsAtItsOwnMonitorsRefreshRate) {
  ASSERT_TRUE(AddSlowMode() && fServer.Xrandr("--output DUMMY1 --mode slow"));
  // In windows of their own, and on their parts of the root.
  for (const char* mode : {"--fullscreen", "--root"}) {
    const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {mode, "--size", "40"});
    ASSERT_TRUE(Eventually([&] { return fRunner.Running(ZULP_PROGRAM).size() == 3; }, 50)) << mode;
    const pid_t left = SaverOn("DUMMY0"), right = SaverOn("DUMMY1");
    ASSERT_TRUE(left != 0 && right != 0) << mode;
    // 240 frames a second, each monitor's presents at its own pace.
    const std::vector<double> rates = PresentRates({left, right});
    ExpectPresentsAt(rates[0], 60, std::string(mode) + ", the left monitor");
    ExpectPresentsAt(rates[1], 30, std::string(mode) + ", the right monitor");
    kill(zulp, SIGTERM);
    EXPECT_EQ(fRunner.FinishWithin(zulp, 10).signal, SIGTERM) << mode;
    ASSERT_TRUE(Eventually([&] { return fRunner.Running(ZULP_PROGRAM).empty(); }, 10)) << mode << ": no saver is left";
  }
}

TEST_F(X11TwoOutputsTest, ASaverKeepsThePaceOfItsMonitorWhenItsRateChangesOrItsWindowMoves) {
  ASSERT_TRUE(AddSlowMode());
  // The right monitor from 60 Hz to 30 at the same size: the same place, a new pace.
  const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--fullscreen", "--size", "40"});
  ASSERT_TRUE(Eventually([&] { return SaverOn("DUMMY1") != 0; }, 50));
  ExpectPresentsAt(PresentRates({SaverOn("DUMMY1")})[0], 60, "the right monitor's saver");
  ASSERT_TRUE(fServer.Xrandr("--output DUMMY1 --mode slow"));
  ExpectPresentsAt(PresentRates({SaverOn("DUMMY1")})[0], 30, "the right monitor's saver, its mode changed");
  kill(zulp, SIGTERM);
  EXPECT_EQ(fRunner.FinishWithin(zulp, 10).signal, SIGTERM);

  // A window moved from the 60 Hz monitor onto the 30 Hz one.
  const pid_t window = fRunner.Start(ZULP_PROGRAM, {"--window", "--size", "40"});
  ::Window shown = 0;
  ASSERT_TRUE(Eventually([&] { return (shown = fServer.FindWindow("Zulp")) != 0; }, 50));
  XMoveWindow(fServer.Connection(), shown, 100, 100);
  XSync(fServer.Connection(), False);
  ExpectPresentsAt(PresentRates({window})[0], 60, "a window on the left monitor");
  XMoveWindow(fServer.Connection(), shown, 2000, 100);
  XSync(fServer.Connection(), False);
  ExpectPresentsAt(PresentRates({window})[0], 30, "a window moved onto the right monitor");
  kill(window, SIGTERM);
  EXPECT_EQ(fRunner.FinishWithin(window, 10).signal, SIGTERM);
}

// mate-screensaver takes its monitors from GTK, which counts only monitors
// with an output: xrandr's --setmonitor would give it one here.
TEST_F(X11TwoOutputsTest, TheRealMateScreensaverDaemonRunsOneZulpPerMonitor) {
  MateScreensaverSession session;
  std::string why;
  if (!session.Start(fServer, fRunner, why)) {
    SKIP_IF_NOT_SET_UP_ELSE_FAIL(why);
  }
  // The daemon's window on each monitor, each with a zulp of its own and a disc of the picture.
  ExpectDiscsOn({kLeft, kRight}, 3.14159 * 400, 120, [](int, int) { return MateScreensaverSession::kPicture; }, 2);
  EXPECT_EQ(session.Zulps().size(), 2u) << session.Log();

  session.End();
  EXPECT_TRUE(Eventually([&] { return session.Zulps().empty(); }, 100)) << "deactivation ends both\n" << session.Log();
  EXPECT_TRUE(session.Ended()) << "the session ends";
  EXPECT_EQ(PixelsOffTheDesktop(fServer), 0) << "the desktop shows again";
  EXPECT_EQ(session.DaemonLog().find("zulp:"), std::string::npos) << "zulp had nothing to say\n" << session.DaemonLog();
}

TEST_F(X11TwoMonitorsTest, TheRealXScreenSaverDaemonStillRunsOneZulpPerMonitor) {
  XScreenSaverDaemon daemon;
  std::string why;
  if (!daemon.Start(fServer, fRunner, why)) {
    SKIP_IF_NOT_SET_UP_ELSE_FAIL(why);
  }
  ASSERT_TRUE(daemon.Command("-select 1"));
  // One zulp in each of the daemon's windows, each with a disc of its own in its monitor.
  const std::vector<DiscCheck> discs = WatchDiscs(3.14159 * 400, 120);
  for (size_t m = 0; m < 2; ++m) {
    EXPECT_NEAR(discs[m].lit, 3.14159 * 400, 120) << "monitor " << m << "; " << daemon.Log();
    EXPECT_EQ(discs[m].wrong, 0) << "monitor " << m;
  }
  EXPECT_EQ(ProcessesOf(daemon.Zulp()).size(), 2u) << "one zulp per monitor, each on the daemon's window, none of its own";
  ASSERT_TRUE(daemon.Command("-deactivate"));
  EXPECT_TRUE(Eventually([&] { return ProcessesOf(daemon.Zulp()).empty(); }, 50));
}

// xautolock runs `zulp --fullscreen` as its locker: a saver on every monitor,
// ended by a pointer move, after which xautolock counts again and starts it
// the next time.
TEST_F(X11TwoMonitorsTest, XautolockStartsZulpOnEveryMonitorAndAgainAfterAPointerMoveEndedIt) {
  if (!RunBounded("command -v xautolock >/dev/null")) GTEST_SKIP() << "no xautolock: run scripts/setup test";
  // An hour's idle time, the longest it takes: only -locknow starts the locker here.
  fRunner.Start("/usr/bin/xautolock", {"-time", "60", "-locker", std::string(ZULP_PROGRAM) + " --fullscreen --size 50"});
  const std::string display = "DISPLAY=" + fServer.Name() + " ";
  for (int round = 0; round < 2; ++round) {
    // xautolock takes the word once it is up, and once it has seen its last locker end.
    ASSERT_TRUE(Eventually([&] {
      return RunBounded(display + "xautolock -locknow 2>/dev/null") &&
             Eventually([&] { return !fRunner.Running(ZULP_PROGRAM).empty(); }, 20);
    }, 10)) << "round " << round << ": " << fRunner.ErrSoFar();
    const std::vector<DiscCheck> discs = WatchDiscs(3.14159 * 2500, 300);
    for (size_t m = 0; m < 2; ++m) {
      EXPECT_NEAR(discs[m].lit, 3.14159 * 2500, 300) << "round " << round << ", monitor " << m;
      EXPECT_EQ(discs[m].wrong, 0) << "round " << round << ", monitor " << m;
    }
    EXPECT_EQ(fRunner.Running(ZULP_PROGRAM).size(), 3u) << "the locker, and a saver for each monitor";
    ASSERT_TRUE(RunBounded(display + "xdotool mousemove_relative 40 40"));
    EXPECT_TRUE(Eventually([&] { return fRunner.Running(ZULP_PROGRAM).empty(); }, 50))
        << "round " << round << ": the move ends every saver";
    EXPECT_EQ(PixelsOffTheDesktop(fServer), 0) << "round " << round << ": the desktop shows again";
  }
  EXPECT_EQ(fRunner.ErrSoFar(), "") << "zulp had nothing to say";
}

// xsecurelock runs xscreensaver's hacks through its saver_xscreensaver
// module, one in a window of its own over each monitor. Without
// xscreensaver's daemon the picture helper has no desktop to give: each zulp
// says so once and shows its built-in picture, the size of its monitor.
TEST_F(X11TwoMonitorsTest, XsecurelockRunsAZulpOverEachMonitorThatShowsTheBuiltInPicture) {
  if (!RunBounded("command -v xsecurelock >/dev/null")) GTEST_SKIP() << "no xsecurelock: run scripts/setup test";
  // Zulp chosen in xscreensaver's settings, as they store it, and found where the build made it.
  std::ofstream(fRunner.Root() / ".xscreensaver") << "mode: one\nselected: 0\ngrabDesktopImages: True\n"
                                                      "chooseRandomImages: False\nprograms: \"Zulp\" zulp --root \\n\n";
  fRunner.environment["HOME"] = fRunner.Root().string();
  fRunner.environment["XSECURELOCK_SAVER"] = "saver_xscreensaver";
  fRunner.environment["XSECURELOCK_XSCREENSAVER_PATH"] = std::filesystem::path(ZULP_PROGRAM).parent_path().string();
  render::PixelBuffer pictures[2];
  for (size_t m = 0; m < 2; ++m) {
    ASSERT_EQ(pictures[m].Allocate(int32(kMonitors[m].Width()) + 1, int32(kMonitors[m].Height()) + 1, B_RGB32), 0);
    host::PaintBuiltInPicture(pictures[m].View());
  }
  const pid_t locker = fRunner.Start("/usr/bin/xsecurelock", {});

  const std::vector<DiscCheck> discs = WatchDiscs(3.14159 * 400, 120, [&](size_t m, int x, int y) {
    const int32 column = x - int32(kMonitors[m].left), row = y - int32(kMonitors[m].top);
    return reinterpret_cast<const uint32*>(pictures[m].View().Row(row))[column] & 0xffffffu;
  });
  for (size_t m = 0; m < 2; ++m) {
    EXPECT_NEAR(discs[m].lit, 3.14159 * 400, 120) << "monitor " << m << ": " << fRunner.ErrSoFar();
    EXPECT_EQ(discs[m].wrong, 0) << "monitor " << m;
  }
  EXPECT_EQ(fRunner.Running(ZULP_PROGRAM).size(), 2u) << "one zulp in each of the locker's windows";

  // The locker ends them as it ends.
  kill(locker, SIGTERM);
  const ProgramResult result = fRunner.FinishWithin(locker, 10);
  EXPECT_TRUE(Eventually([&] { return fRunner.Running(ZULP_PROGRAM).empty(); }, 50)) << "no zulp outlives the locker";
  EXPECT_EQ(PixelsOffTheDesktop(fServer), 0) << "the desktop shows again";
  const std::string said = "zulp: xscreensaver-getimage failed with status 255; showing the built-in picture\n";
  EXPECT_EQ(result.err, said + said) << "each zulp says once why it shows its own picture";
}

}  // namespace
