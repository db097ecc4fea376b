// zulp on a real Wayland compositor (a headless sway): full screen with the
// output seen through the aperture, the panel in a window, and how it ends.
#include "BoundedCommand.h"
#include "DiscCheck.h"
#include "Eventually.h"
#include "HeadlessSway.h"
#include "HeadlessWeston.h"
#include "Preferences.h"
#include "MissingSetup.h"
#include "ProgramRunner.h"
#include "ThreadSwitches.h"
#include "VirtualPointer.h"

#include "BuiltInPicture.h"
#include "OS.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <sstream>

namespace {

// The output's background: a colour that tells every pixel's place.
uint32_t Background(int x, int y) {
  return uint32_t((x * 5) & 255) << 16 | uint32_t((y * 3) & 255) << 8 | uint32_t(64 + ((x + y) & 127));
}

// The compositor has no keyboard but wtype's own, which comes and goes with
// it: the key is typed once zulp has had the time to take the new keyboard.
const std::string kTypeAfterASecond = "wtype -s 1000 ";

// What zulp itself said on standard error, line by line (a sanitizer
// build adds its own report after them).
std::vector<std::string> ZulpLines(const std::string& err) {
  std::vector<std::string> lines;
  std::istringstream in(err);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("zulp: ", 0) == 0) lines.push_back(line);
  }
  return lines;
}

const std::string kSixty("\0\0\0\0\0\0\x4e\x40", 8);  // a stored radius of 60.0

// The module's animation thread.
const std::string kAnimator = "Zulp animator";

class WaylandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    if (!StartCompositor(why)) {
      // Where the compositor is installed, it must come up.
      SKIP_IF_NOT_SET_UP_ELSE_FAIL(why);
    }
    std::filesystem::create_directories(fRunner.SettingsFile().parent_path());
    std::ofstream(fRunner.SettingsFile(), std::ios::binary) << kSixty;
  }

  // A compositor of its own for what runs next (the last one is stopped).
  bool StartCompositor(std::string& why, double scale = 1) {
    fCompositor = std::make_unique<HeadlessSway>();
    if (!fCompositor->Start(1024, 768, Background, why, scale)) return false;
    fRunner.environment["XDG_RUNTIME_DIR"] = fCompositor->RuntimeFolder();
    fRunner.environment["WAYLAND_DISPLAY"] = fCompositor->Socket();
    return true;
  }

  // Looks at the output until a disc of about the expected area shows the
  // expected picture, for at most ten seconds; gives what it saw last.
  DiscCheck WatchDisc(int left, int top, int right, int bottom, const std::function<uint32_t(int, int)>& expected,
                      double area, int tolerance = 0) {
    DiscCheck check;
    for (int attempt = 0; attempt < 50; ++attempt) {
      const std::vector<uint32_t> shot = fCompositor->Screenshot();
      if (!shot.empty()) {
        check = CheckDisc(shot, fCompositor->Width(), left, top, right, bottom, expected, tolerance);
        if (std::fabs(check.lit - area) < 0.1 * area && check.wrong <= check.lit / 50) return check;
      }
      snooze(200000);
    }
    return check;
  }

  // True once something covers the background at the output's middle, within ten seconds.
  bool WaitUntilShown() {
    for (int attempt = 0; attempt < 50; ++attempt) {
      const std::vector<uint32_t> shot = fCompositor->Screenshot();
      const int x = fCompositor->Width() / 2, y = fCompositor->Height() / 2;
      if (!shot.empty() && shot[size_t(y) * size_t(fCompositor->Width()) + size_t(x)] != Background(x, y)) return true;
      snooze(200000);
    }
    return false;
  }

  ProgramResult FinishWithin(pid_t zulp, double seconds) { return fRunner.FinishWithin(zulp, seconds); }

  std::unique_ptr<HeadlessSway> fCompositor;
  ProgramRunner fRunner;
};

TEST_F(WaylandTest, FullScreenShowsTheOutputThroughADiscUntilSigterm) {
  const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--fullscreen"});
  // The stored radius, 60, over the output as it was before saving.
  const DiscCheck disc = WatchDisc(0, 0, 1023, 767, Background, 3.14159 * 3600);
  EXPECT_NEAR(disc.lit, 3.14159 * 3600, 400) << "black but for one disc";
  EXPECT_EQ(disc.wrong, 0) << "the disc shows the output as grim took it";
  EXPECT_LE(disc.farthest, 61.5);
  kill(zulp, SIGTERM);
  const ProgramResult result = FinishWithin(zulp, 5);
  EXPECT_EQ(result.signal, SIGTERM) << result.err;
  EXPECT_EQ(ReadWholeFile(fRunner.SettingsFile()), kSixty) << "the settings stay as they were";
}

TEST_F(WaylandTest, AKeyEndsFullScreen) {
  const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--fullscreen"});
  ASSERT_GT(WatchDisc(0, 0, 1023, 767, Background, 3.14159 * 3600).lit, 0) << "saving began";
  ASSERT_TRUE(fCompositor->RunClient(kTypeAfterASecond + "x")) << "wtype sent a key";
  const ProgramResult result = FinishWithin(zulp, 5);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(ZulpLines(result.err).empty()) << result.err;
}

TEST_F(WaylandTest, FullScreenEndsOnAButtonAndOnAPointerMoveBeyondAJiggleAtAnyScale) {
  // The pointer moves in the output's logical pixels; the jiggle it may make
  // is counted in the output's own, as on X11.
  for (const double scale : {1.0, 2.0}) {
    SCOPED_TRACE("at scale " + std::to_string(scale));
    if (std::string why; scale != 1.0) {
      ASSERT_TRUE(StartCompositor(why, scale)) << why;
    }
    const std::string socket = fCompositor->RuntimeFolder() + "/" + fCompositor->Socket();
    for (const bool click : {true, false}) {
      const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--fullscreen", "--size", "30"});
      ASSERT_TRUE(WaitUntilShown()) << "saving began";
      VirtualPointer pointer;
      std::string why;
      ASSERT_TRUE(pointer.Open(socket, why)) << why;
      snooze(1000000);  // the time to take the new pointer
      if (click) {
        ASSERT_TRUE(pointer.Click());
      } else {
        // Where the pointer is first seen, then 6 output pixels on, then 12.
        const double step = 6 / scale;
        ASSERT_TRUE(pointer.Move(step, 0));
        snooze(500000);
        EXPECT_EQ(waitpid(zulp, nullptr, WNOHANG), 0) << "a jiggle of 6 pixels ended it";
        ASSERT_TRUE(pointer.Move(step, 0));
      }
      const ProgramResult result = FinishWithin(zulp, 5);
      EXPECT_EQ(result.status, 0) << (click ? "a click: " : "a move of 12 pixels: ") << result.err;
      EXPECT_EQ(result.signal, 0) << (click ? "a click did not end it" : "a move of 12 pixels did not end it");
    }
  }
}

TEST_F(WaylandTest, ASaverThatStopsDrawingShowsItsLastFrameAndAKeyStillEndsIt) {
  // It draws a growing band for 0.4 s from its own thread, then nothing: the
  // window's thread, which left the connection to the drawing one, reads it again.
  const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--fullscreen", "--module", BRIEF_SAVER});
  const uint32_t lastColour = 198u << 16 | 200u << 8 | 80u;
  bool shown = false;
  for (int attempt = 0; attempt < 50 && !shown; ++attempt) {
    snooze(200000);
    const std::vector<uint32_t> shot = fCompositor->Screenshot();
    shown = !shot.empty() && (shot[size_t(30) * size_t(fCompositor->Width()) + 140] & 0xffffff) == lastColour;
  }
  EXPECT_TRUE(shown) << "the last frame drawn reaches the output";
  ASSERT_TRUE(fCompositor->RunClient(kTypeAfterASecond + "x")) << "wtype sent a key";
  const ProgramResult result = FinishWithin(zulp, 5);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(ZulpLines(result.err).empty()) << result.err;
}

TEST_F(WaylandTest, OtherDepthsShowTheOutputToo) {
  // 16 and 15 bits go in buffers of their own format where the compositor
  // takes it, 8 bits is converted to 32.
  for (const OtherDepth& c : kOtherDepths) {
    const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--fullscreen", "--size", "40", "--depth", c.depth});
    const DiscCheck disc = WatchDisc(0, 0, 1023, 767, Background, 3.14159 * 1600, c.tolerance);
    EXPECT_NEAR(disc.lit, 3.14159 * 1600, 300) << "depth " << c.depth;
    EXPECT_LT(disc.wrong, disc.lit / 50 + 1) << "depth " << c.depth;
    kill(zulp, SIGTERM);
    EXPECT_EQ(FinishWithin(zulp, 5).signal, SIGTERM) << "depth " << c.depth;
  }
}

TEST_F(WaylandTest, ImageIsWhatTheScreenShows) {
  std::string error;
  ASSERT_TRUE(WriteImagePicture((fRunner.Work() / "picture.png").string(), error)) << error;
  const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--fullscreen", "--image", "picture.png", "--size", "50"});
  const DiscCheck disc = WatchDisc(0, 0, 1023, 767, ImagePicture, 3.14159 * 2500);
  EXPECT_NEAR(disc.lit, 3.14159 * 2500, 300);
  EXPECT_EQ(disc.wrong, 0) << "the image, not the output";
  kill(zulp, SIGTERM);
  EXPECT_EQ(FinishWithin(zulp, 5).signal, SIGTERM);
}

TEST_F(WaylandTest, AKeyboardThatGoesAndComesBackStillReachesIt) {
  // wtype's keyboard comes with each key and goes after it: the window takes
  // each new one. In a window only q ends it: the first key is one it ignores.
  const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--window", "--seconds", "30"});
  ASSERT_TRUE(WaitUntilShown());
  ASSERT_TRUE(fCompositor->RunClient(kTypeAfterASecond + "x")) << "the first keyboard";
  ASSERT_TRUE(fCompositor->RunClient(kTypeAfterASecond + "y")) << "the second";
  ASSERT_TRUE(fCompositor->RunClient(kTypeAfterASecond + "q")) << "the third, with the key that ends it";
  const ProgramResult result = FinishWithin(zulp, 5);
  EXPECT_EQ(result.signal, 0) << "had to be killed: the last keyboard's key never reached it";
  EXPECT_EQ(result.status, 0) << result.err;
}

TEST_F(WaylandTest, ThePanelInAWindowDrawsAsItDoesWithNoDisplay) {
  // The panel with no display, as the reference for what the window must show.
  ProgramRunner reference;
  std::filesystem::create_directories(reference.SettingsFile().parent_path());
  std::ofstream(reference.SettingsFile(), std::ios::binary) << kSixty;
  const ProgramResult drawn = reference.Run(ZULP_PROGRAM, {"--config", "--headless", "--out", "panel.png"});
  ASSERT_EQ(drawn.status, 0) << drawn.err;
  render::PixelBuffer panel;
  std::string error;
  ASSERT_TRUE(host::ReadPng((reference.Work() / "panel.png").string(), panel, error)) << error;

  const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--config"});
  const BRect window = host::Preferences::kWindowBounds;
  const int width = int(window.Width()) + 1, height = int(window.Height()) + 1;
  // A window of one size floats in the middle of the output.
  const int left = (fCompositor->Width() - width) / 2, top = (fCompositor->Height() - height) / 2;
  int wrong = -1;
  BRect where;  // of the wrong pixels, in the panel
  for (int attempt = 0; attempt < 50 && wrong != 0; ++attempt) {
    snooze(200000);
    const std::vector<uint32_t> shot = fCompositor->Screenshot();
    if (shot.empty()) continue;
    wrong = 0;
    where = BRect();
    for (int y = 0; y < panel.View().height; ++y)
      for (int x = 0; x < panel.View().width; ++x) {
        const uint32_t want = reinterpret_cast<const uint32_t*>(panel.View().Row(y))[x] & 0xffffff;
        if (shot[size_t(top + y) * size_t(fCompositor->Width()) + size_t(left + x)] == want) continue;
        ++wrong;
        where = where.IsValid() ? where | BRect(float(x), float(y), float(x), float(y)) : BRect(float(x), float(y), float(x), float(y));
      }
  }
  EXPECT_EQ(wrong, 0) << "the title, the credit line and the slider, pixel for pixel; wrong within (" << where.left
                      << ", " << where.top << ") - (" << where.right << ", " << where.bottom << ")";
  // The preview beside it saves at the stored radius over what lay under the window.
  const BRect preview = host::Preferences::kPreviewFrame.OffsetByCopy(float(left), float(top));
  const DiscCheck disc = WatchDisc(int(preview.left), int(preview.top), int(preview.right), int(preview.bottom),
                                   [&](int x, int y) {
                                     return Background(x - int(host::Preferences::kPreviewFrame.left),
                                                       y - int(host::Preferences::kPreviewFrame.top));
                                   },
                                   3.14159 * 3600);
  EXPECT_NEAR(disc.lit, 3.14159 * 3600, 400);
  EXPECT_EQ(disc.wrong, 0);
  // Keys reach the panel: q closes it.
  ASSERT_TRUE(fCompositor->RunClient(kTypeAfterASecond + "q"));
  const ProgramResult result = FinishWithin(zulp, 5);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(ReadWholeFile(fRunner.SettingsFile()), kSixty);
}

TEST_F(WaylandTest, ThePreferencesWindowFollowsTheKeyboard) {
  const std::string seventy("\0\0\0\0\0\x80\x51\x40", 8);  // 70.0
  struct Case {
    const char* name;
    std::vector<std::string> typed;  // wtype's arguments, one keyboard each, a second after the last
    std::string stored;
  };
  const Case cases[] = {
      // Tab to Cancel, where an arrow steps nothing; back to the slider; a page up the preview shows; Esc.
      {"Esc", {"-k Tab -k Right -M shift -k Tab -m shift -k Prior", "-k Escape"}, kSixty},
      {"Enter", {"-k Prior", "-k Return"}, seventy},
  };
  const BRect window = host::Preferences::kWindowBounds;
  const int left = (fCompositor->Width() - int(window.Width()) - 1) / 2;
  const int top = (fCompositor->Height() - int(window.Height()) - 1) / 2;
  const BRect preview = host::Preferences::kPreviewFrame.OffsetByCopy(float(left), float(top));
  auto watchPreview = [&](double radius) {
    return WatchDisc(int(preview.left), int(preview.top), int(preview.right), int(preview.bottom),
                     [&](int x, int y) {
                       return Background(x - int(host::Preferences::kPreviewFrame.left),
                                         y - int(host::Preferences::kPreviewFrame.top));
                     },
                     3.14159 * radius * radius);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::ofstream(fRunner.SettingsFile(), std::ios::binary) << kSixty;
    const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--config"});
    EXPECT_NEAR(watchPreview(60).lit, 3.14159 * 3600, 400) << "the stored radius";
    // sway is asked for no client-side border: it draws the window's own (none, as this sway is set up).
    const std::string tree = fCompositor->Tree();
    const size_t node = tree.find("\"app_id\": \"zulp\"");
    ASSERT_NE(node, std::string::npos) << tree;
    const size_t opening = tree.rfind("\"border\": \"", node);
    ASSERT_NE(opening, std::string::npos) << tree;
    EXPECT_NE(tree.substr(opening, 16), "\"border\": \"csd\"") << "the window asked for server-side decorations";

    ASSERT_TRUE(fCompositor->RunClient(kTypeAfterASecond + "-d 150 " + c.typed[0]));
    EXPECT_NEAR(watchPreview(70).lit, 3.14159 * 4900, 500) << "the preview follows the page up";
    ASSERT_TRUE(fCompositor->RunClient(kTypeAfterASecond + c.typed[1]));
    const ProgramResult result = FinishWithin(zulp, 10);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadWholeFile(fRunner.SettingsFile()), c.stored);
  }
}

TEST_F(WaylandTest, ACompositorThatGoesAwayEndsItWithOneLine) {
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    const char* said;
  };
  const Case cases[] = {
      {"saving", {"--fullscreen"}, "zulp: the Wayland compositor closed the connection; saving stopped"},
      {"the panel", {"--config"}, "zulp: the Wayland compositor closed the connection; the panel closed"},
  };
  for (const Case& c : cases) {
    std::string why;
    if (&c != &cases[0]) {
      ASSERT_TRUE(StartCompositor(why)) << why;
    }
    const pid_t zulp = fRunner.Start(ZULP_PROGRAM, c.arguments);
    ASSERT_TRUE(WaitUntilShown()) << c.name;
    fCompositor->Kill(SIGKILL);
    const bigtime_t killed = system_time();
    const ProgramResult result = FinishWithin(zulp, 5);
    EXPECT_LT(system_time() - killed, 2000000) << c.name << ": ended within two seconds";
    EXPECT_EQ(result.status, 1) << c.name << ": " << result.err;
    EXPECT_EQ(ZulpLines(result.err), std::vector<std::string>{c.said}) << c.name << ": " << result.err;
    EXPECT_EQ(ReadWholeFile(fRunner.SettingsFile()), kSixty) << c.name << ": the settings stay as they were";
  }
}

TEST_F(WaylandTest, TheIdleDaemonStartsItItsLaterTimeoutsStillComeAndAKeyEndsIt) {
  if (!RunBounded("command -v swayidle >/dev/null")) GTEST_SKIP() << "no swayidle: run scripts/setup test";
  // As the README says to run it, after a second without input instead of
  // five minutes, with a later timeout where the README puts the lock's.
  const std::filesystem::path locked = fRunner.Work() / "locked";
  const pid_t daemon = fRunner.Start("/usr/bin/swayidle", {"timeout", "1", std::string(ZULP_PROGRAM) + " --fullscreen",
                                                           "timeout", "3", "touch " + locked.string()});
  const DiscCheck disc = WatchDisc(0, 0, 1023, 767, Background, 3.14159 * 3600);
  EXPECT_NEAR(disc.lit, 3.14159 * 3600, 400) << "saving began once the seat was idle";
  EXPECT_EQ(disc.wrong, 0);
  EXPECT_TRUE(Eventually([&] { return std::filesystem::exists(locked); }, 100)) << "the later timeout came";
  EXPECT_EQ(fRunner.Running(ZULP_PROGRAM).size(), 2u) << "while zulp saved: the zulp started, and its saver";
  ASSERT_TRUE(fCompositor->RunClient(kTypeAfterASecond + "x"));
  // The key ended it: the output shows its background again.
  bool desktop = false;
  for (int attempt = 0; attempt < 50 && !desktop; ++attempt) {
    snooze(100000);
    const std::vector<uint32_t> shot = fCompositor->Screenshot();
    desktop = !shot.empty() && shot[size_t(384) * 1024 + 512] == Background(512, 384) && shot[0] == Background(0, 0);
  }
  EXPECT_TRUE(desktop) << "the desktop again after the key";
  kill(daemon, SIGTERM);
  FinishWithin(daemon, 5);
}

TEST_F(WaylandTest, InputTheSaverLetsPassBringsNoSecondSaverAtTheIdleDaemonsNextTimeout) {
  if (!RunBounded("command -v swayidle >/dev/null")) GTEST_SKIP() << "no swayidle: run scripts/setup test";
  // swayidle runs its command again a timeout after any input, whether or
  // not the last one has ended. A jiggle of the pointer is input to the
  // compositor, and none that ends the saver.
  const pid_t daemon = fRunner.Start("/usr/bin/swayidle", {"timeout", "1", std::string(ZULP_PROGRAM) + " --fullscreen"});
  auto saving = [&] {
    std::vector<pid_t> zulps = fRunner.Running(ZULP_PROGRAM);
    std::sort(zulps.begin(), zulps.end());
    return zulps;
  };
  ASSERT_TRUE(Eventually([&] { return saving().size() == 2; }, 100)) << "the zulp started, and its saver";
  const std::vector<pid_t> first = saving();
  VirtualPointer pointer;
  std::string why;
  ASSERT_TRUE(pointer.Open(fCompositor->RuntimeFolder() + "/" + fCompositor->Socket(), why)) << why;
  snooze(1000000);  // the time to take the new pointer
  ASSERT_TRUE(pointer.Move(1, 0));
  ASSERT_TRUE(pointer.Move(2, 0));
  // The zulp swayidle started, the one whose parent is no zulp, holds the outputs.
  const auto started = std::find_if(first.begin(), first.end(), [&](pid_t zulp) {
    std::ifstream status("/proc/" + std::to_string(zulp) + "/status");
    pid_t parent = 0;
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("PPid:", 0) == 0) parent = pid_t(std::stoi(line.substr(5)));
    }
    return std::find(first.begin(), first.end(), parent) == first.end();
  });
  ASSERT_NE(started, first.end());
  // The next timeout's zulp finds the outputs saved, says so and ends.
  const std::string said =
      "zulp: another zulp (process " + std::to_string(*started) + ") already saves this compositor's outputs";
  EXPECT_TRUE(Eventually([&] { return !ZulpLines(fRunner.ErrSoFar()).empty(); }, 100)) << "the timeout came again";
  EXPECT_EQ(ZulpLines(fRunner.ErrSoFar()), std::vector<std::string>{said});
  EXPECT_TRUE(Eventually([&] { return saving() == first; }, 50)) << "the first zulp saves on alone";
  // Still the output as it was before saving, not the saver's own black.
  const DiscCheck disc = WatchDisc(0, 0, 1023, 767, Background, 3.14159 * 3600);
  EXPECT_NEAR(disc.lit, 3.14159 * 3600, 400);
  EXPECT_EQ(disc.wrong, 0);

  ASSERT_TRUE(fCompositor->RunClient(kTypeAfterASecond + "x"));
  EXPECT_TRUE(Eventually([&] { return saving().empty(); }, 50)) << "a key ended it";
  kill(daemon, SIGTERM);
  FinishWithin(daemon, 5);
}

TEST_F(WaylandTest, AWindowNoOutputShowsDrawsNoFrameTillItIsShownAndStillEndsWhenClosed) {
  // sway sends no frame's callback to a surface that is on no output: here a
  // window on a workspace left for another, as on an output that is off.
  const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--window"});
  ASSERT_TRUE(WaitUntilShown());
  auto drawsOn = [&] { return SwitchesOn(zulp, kAnimator); };
  // A second after the last frame shown, the module's thread waits for the
  // window's lock: it is switched in no more.
  auto held = [&] { return SwitchesOnceStill(zulp, kAnimator); };
  ASSERT_TRUE(drawsOn()) << "a window on the output is drawn into";
  ASSERT_TRUE(fCompositor->Swaymsg("workspace 2"));
  EXPECT_TRUE(StaysStill(zulp, kAnimator)) << "the thread is held once nothing of it is seen";
  ASSERT_TRUE(fCompositor->Swaymsg("workspace 1"));
  EXPECT_TRUE(drawsOn()) << "frames go on once the window is shown again";
  EXPECT_TRUE(WaitUntilShown());
  // Closed while it is held: the end that waits for the module's thread.
  ASSERT_TRUE(fCompositor->Swaymsg("workspace 2"));
  EXPECT_GE(held(), 0);
  ASSERT_TRUE(fCompositor->Swaymsg("[title=\"Zulp\"] kill"));
  const ProgramResult result = FinishWithin(zulp, 5);
  EXPECT_EQ(result.status, 0) << "a held thread still lets the saver end: " << result.err;
  EXPECT_TRUE(ZulpLines(result.err).empty()) << result.err;
}

TEST_F(WaylandTest, AnOutputThatIsNotThereIsNamedWithTheOnesThatAre) {
  const ProgramResult result = fRunner.Run(ZULP_PROGRAM, {"--fullscreen", "--output", "HDMI-A-9"});
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(ZulpLines(result.err), std::vector<std::string>{"zulp: no output named 'HDMI-A-9'; the compositor has HEADLESS-1"});
}

// An output past the limits of a screen: a saver full screen on it could
// take no snapshot and would draw nothing, so it ends the run with one line;
// a window on it goes on with the built-in picture, and says why.
TEST_F(WaylandTest, AnOutputPastTheLimitsIsSaidToBeSo) {
  const std::string wide = fCompositor->AddOutput(20000, 1000, 1, Background, false);
  ASSERT_FALSE(wide.empty());
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string line;
  };
  const Case cases[] = {
      {{"--fullscreen", "--output", wide}, 1,
       "zulp: the output '" + wide + "' is 20000x1000 pixels; zulp takes at most 16384 a side and 67108864 in all"},
      {{"--window", "--output", wide, "--seconds", "0.5"}, 0,
       "zulp: cannot take the screen (the output is 20000x1000 pixels, larger than a picture may be); showing the "
       "built-in picture"},
  };
  for (const Case& c : cases) {
    const ProgramResult result = FinishWithin(fRunner.Start(ZULP_PROGRAM, c.arguments), 20);
    EXPECT_EQ(result.status, c.status) << c.arguments.front() << ": " << result.err;
    EXPECT_EQ(ZulpLines(result.err), std::vector<std::string>{c.line}) << c.arguments.front();
  }
}

// A sway with two outputs of unequal sizes and backgrounds, one at scale 2
// and one at 1.5.
class WaylandOutputsTest : public ::testing::Test {
 public:
  static uint32_t Second(int x, int y) {
    return uint32_t((y * 7) & 255) << 16 | uint32_t((x * 2) & 255) << 8 | uint32_t(200 - ((x ^ y) & 63));
  }

 protected:
  void SetUp() override {
    std::string why;
    fCompositor = std::make_unique<HeadlessSway>();
    if (!fCompositor->Start(1024, 768, Background, why, 2)) {
      SKIP_IF_NOT_SET_UP_ELSE_FAIL(why);
    }
    fRunner.environment["XDG_RUNTIME_DIR"] = fCompositor->RuntimeFolder();
    fRunner.environment["WAYLAND_DISPLAY"] = fCompositor->Socket();
    std::filesystem::create_directories(fRunner.SettingsFile().parent_path());
    std::ofstream(fRunner.SettingsFile(), std::ios::binary) << kSixty;
  }

  struct Output {
    std::string name;
    int width, height;
    std::vector<uint32_t> shown;  // what it showed before saving
  };

  Output Shown(const std::string& name, int width, int height) {
    return {name, width, height, fCompositor->Screenshot(name)};
  }

  // What the output shows once it has settled at that size, after a change
  // of its transform; nothing, when it did not.
  Output Settled(const std::string& name, int width, int height) {
    std::vector<uint32_t> last;
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::vector<uint32_t> shot = fCompositor->Screenshot(name);
      if (shot.size() == size_t(width) * size_t(height) && shot == last) return {name, width, height, shot};
      last = std::move(shot);
      snooze(100000);
    }
    return {name, width, height, {}};
  }

  // Looks until the output is black but for one disc of what it showed before, of about the area.
  DiscCheck WatchDisc(const Output& output, double area) {
    DiscCheck check;
    for (int attempt = 0; attempt < 50; ++attempt) {
      const std::vector<uint32_t> shot = fCompositor->Screenshot(output.name);
      if (shot.size() == output.shown.size()) {
        check = CheckDisc(shot, output.width, 0, 0, output.width - 1, output.height - 1,
                          [&](int x, int y) { return output.shown[size_t(y) * size_t(output.width) + size_t(x)]; }, 0);
        if (std::fabs(check.lit - area) < 0.1 * area && check.wrong == 0) return check;
      }
      snooze(200000);
    }
    return check;
  }

  std::unique_ptr<HeadlessSway> fCompositor;
  ProgramRunner fRunner;
};

TEST_F(WaylandOutputsTest, EveryOutputShowsItsOwnPictureThroughADiscPixelForPixelAndOneKeyEndsAll) {
  const std::string second = fCompositor->AddOutput(1200, 900, 1.5, Second);
  ASSERT_FALSE(second.empty()) << fCompositor->ReadLog();
  const Output outputs[] = {Shown("HEADLESS-1", 1024, 768), Shown(second, 1200, 900)};
  const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--fullscreen"});
  for (const Output& output : outputs) {
    // The stored radius, 60, in the output's own pixels, whatever its scale.
    const DiscCheck disc = WatchDisc(output, 3.14159 * 3600);
    EXPECT_NEAR(disc.lit, 3.14159 * 3600, 400) << output.name << ": black but for one disc";
    EXPECT_EQ(disc.wrong, 0) << output.name << ": the disc shows what the output showed, pixel for pixel";
    EXPECT_LE(disc.farthest, 61.5) << output.name;
  }
  EXPECT_EQ(fRunner.Running(ZULP_PROGRAM).size(), 3u) << "the zulp started, and a saver for each output";
  ASSERT_TRUE(fCompositor->RunClient(kTypeAfterASecond + "x"));
  const ProgramResult result = fRunner.FinishWithin(zulp, 5);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(ZulpLines(result.err).empty()) << result.err;
  for (int waited = 0; waited < 100 && !fRunner.Running(ZULP_PROGRAM).empty(); ++waited) snooze(10000);
  EXPECT_TRUE(fRunner.Running(ZULP_PROGRAM).empty()) << "no saver is left";
  EXPECT_EQ(ReadWholeFile(fRunner.SettingsFile()), kSixty) << "read once, never written";
}

TEST_F(WaylandOutputsTest, OutputSavesOnTheOutputItNamesAloneAndAKeyThereEndsIt) {
  const std::string second = fCompositor->AddOutput(1200, 900, 1.5, Second);
  ASSERT_FALSE(second.empty()) << fCompositor->ReadLog();
  const Output first = Shown("HEADLESS-1", 1024, 768), named = Shown(second, 1200, 900);
  const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--fullscreen", "--output", second});
  const DiscCheck disc = WatchDisc(named, 3.14159 * 3600);
  EXPECT_NEAR(disc.lit, 3.14159 * 3600, 400) << second << ": black but for one disc";
  EXPECT_EQ(disc.wrong, 0) << second;
  EXPECT_EQ(fRunner.Running(ZULP_PROGRAM).size(), 2u) << "the zulp started, and a saver for the output named";
  EXPECT_EQ(fCompositor->Screenshot("HEADLESS-1"), first.shown) << "the other output shows what it showed";
  ASSERT_TRUE(fCompositor->RunClient(kTypeAfterASecond + "x"));
  const ProgramResult result = fRunner.FinishWithin(zulp, 5);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_TRUE(ZulpLines(result.err).empty()) << result.err;
}

TEST_F(WaylandOutputsTest, ATurnedMirroredOrTenBitOutputShowsItsPictureAsItShowedIt) {
  // The screen copy holds the monitor's pixels as the compositor drew them
  // for it: turned or mirrored (by each transform there is but none), or
  // 10 bits a channel. The disc must show them as the output showed them.
  const std::string second = fCompositor->AddOutput(1200, 900, 1.5, Second);
  const std::string third = fCompositor->AddOutput(800, 600, 1, Background);
  ASSERT_FALSE(second.empty() || third.empty()) << fCompositor->ReadLog();
  struct Setting {
    std::string output, setting;
    int width, height;  // as it shows, turned
  };
  std::vector<Setting> settings = {{"HEADLESS-1", "transform 90", 768, 1024},
                                   {second, "transform flipped-270", 900, 1200},
                                   {third, "render_bit_depth 10", 800, 600}};
  // The others on small outputs of their own, each 400 x 300 as it comes.
  for (const std::string transform : {"180", "270", "flipped", "flipped-90", "flipped-180"}) {
    const std::string output = fCompositor->AddOutput(400, 300, 1, Second);
    ASSERT_FALSE(output.empty()) << fCompositor->ReadLog();
    const bool turned = transform.ends_with("90") || transform.ends_with("270");
    settings.push_back({output, "transform " + transform, turned ? 300 : 400, turned ? 400 : 300});
  }
  std::vector<Output> outputs;
  for (const Setting& setting : settings) {
    ASSERT_TRUE(fCompositor->Swaymsg("output " + setting.output + " " + setting.setting));
    outputs.push_back(Settled(setting.output, setting.width, setting.height));
    ASSERT_FALSE(outputs.back().shown.empty()) << setting.output << ", " << setting.setting << ": did not settle";
  }
  const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--fullscreen"});
  for (const Output& output : outputs) {
    const DiscCheck disc = WatchDisc(output, 3.14159 * 3600);
    EXPECT_NEAR(disc.lit, 3.14159 * 3600, 400) << output.name << ": black but for one disc";
    EXPECT_EQ(disc.wrong, 0) << output.name << ": the disc shows what the output showed, pixel for pixel";
  }
  kill(zulp, SIGTERM);
  const ProgramResult result = fRunner.FinishWithin(zulp, 5);
  EXPECT_EQ(result.signal, SIGTERM) << result.err;
  EXPECT_TRUE(ZulpLines(result.err).empty()) << result.err;
}

TEST(WaylandHotplugTest, AnOutputThatComesGetsASaverAndOneThatGoesEndsOnlyItsOwn) {
  // A sway inside a headless one: its outputs are windows there, and closing one unplugs it.
  HeadlessSway outer, sway;
  std::string why;
  if (!outer.Start(1600, 900, Background, why) || !sway.Start(640, 480, WaylandOutputsTest::Second, why, 1, &outer)) {
    SKIP_IF_NOT_SET_UP_ELSE_FAIL(why);
  }
  ProgramRunner runner;
  runner.environment["XDG_RUNTIME_DIR"] = sway.RuntimeFolder();
  runner.environment["WAYLAND_DISPLAY"] = sway.Socket();
  // --image: what a saver shows does not depend on when its output drew its background.
  std::string error;
  ASSERT_TRUE(WriteImagePicture((runner.Work() / "picture.png").string(), error)) << error;
  const pid_t zulp = runner.Start(ZULP_PROGRAM, {"--fullscreen", "--size", "40", "--image", "picture.png"});
  auto watch = [&](const std::string& output) {
    DiscCheck check;
    for (int attempt = 0; attempt < 50; ++attempt) {
      const std::vector<uint32_t> shot = sway.Screenshot(output);
      if (shot.size() == size_t(640) * 480) {
        check = CheckDisc(shot, 640, 0, 0, 639, 479, ImagePicture, 0);
        if (std::fabs(check.lit - 3.14159 * 1600) < 160 && check.wrong == 0) break;
      }
      snooze(200000);
    }
    return check;
  };
  EXPECT_NEAR(watch("WL-1").lit, 3.14159 * 1600, 300) << "the first output's saver";
  // Plugged in during the run: a saver of its own.
  const std::string second = sway.AddOutput(640, 480, 1, WaylandOutputsTest::Second, false);
  ASSERT_FALSE(second.empty()) << sway.ReadLog();
  const DiscCheck disc = watch(second);
  EXPECT_NEAR(disc.lit, 3.14159 * 1600, 300) << "the new output has its saver";
  EXPECT_EQ(disc.wrong, 0);
  EXPECT_EQ(runner.Running(ZULP_PROGRAM).size(), 3u);
  // Unplugged: its saver ends, the other goes on.
  ASSERT_TRUE(sway.RemoveOutput(second));
  for (int waited = 0; waited < 200 && runner.Running(ZULP_PROGRAM).size() != 2; ++waited) snooze(10000);
  EXPECT_EQ(runner.Running(ZULP_PROGRAM).size(), 2u) << "the gone output's saver ended, and no other";
  const std::vector<uint32_t> before = sway.Screenshot("WL-1");
  snooze(300000);
  EXPECT_NE(sway.Screenshot("WL-1"), before) << "the first output's aperture still moves";
  kill(zulp, SIGTERM);
  const ProgramResult result = runner.FinishWithin(zulp, 5);
  EXPECT_EQ(result.signal, SIGTERM) << result.err;
  EXPECT_TRUE(ZulpLines(result.err).empty()) << result.err;
}

// Looks at a sway of the test's own, its output `width` x `height`, until
// the box holds black but for one disc of about `area` showing the expected
// picture, for at most ten seconds; gives what it saw last, and the
// screenshot in `shot`.
DiscCheck WatchDisc(HeadlessSway& sway, int width, int height, int left, int top, int right, int bottom,
                    const std::function<uint32_t(int, int)>& expected, double area, std::vector<uint32_t>& shot) {
  DiscCheck disc;
  for (int attempt = 0; attempt < 50; ++attempt) {
    shot = sway.Screenshot();
    if (shot.size() == size_t(width) * size_t(height)) {
      disc = CheckDisc(shot, width, left, top, right, bottom, expected, 0);
      if (std::fabs(disc.lit - area) < 300 && disc.wrong == 0) break;
    }
    snooze(200000);
  }
  return disc;
}

TEST(WaylandWindowTest, AWindowShowsThePartOfTheOutputUnderItThroughTheDisc) {
  // 1024 x 768, which sway floats in the middle of the output, or the whole
  // of an output smaller than that: the disc shows what lay under it.
  struct Case {
    int outputWidth, outputHeight;
    int left, top, right, bottom;  // where the window lies
  };
  for (const Case& c : {Case{1280, 1024, 128, 128, 1151, 895}, Case{800, 600, 0, 0, 799, 599}}) {
    SCOPED_TRACE(testing::Message() << "an output of " << c.outputWidth << "x" << c.outputHeight);
    HeadlessSway sway;
    std::string why;
    if (!sway.Start(c.outputWidth, c.outputHeight, Background, why)) {
      SKIP_IF_NOT_SET_UP_ELSE_FAIL(why);
    }
    ProgramRunner runner;
    runner.environment["XDG_RUNTIME_DIR"] = sway.RuntimeFolder();
    runner.environment["WAYLAND_DISPLAY"] = sway.Socket();
    const pid_t zulp = runner.Start(ZULP_PROGRAM, {"--window", "--size", "40"});
    std::vector<uint32_t> shot;
    const DiscCheck disc = WatchDisc(sway, c.outputWidth, c.outputHeight, c.left, c.top, c.right, c.bottom, Background,
                                     3.14159 * 1600, shot);
    EXPECT_NEAR(disc.lit, 3.14159 * 1600, 300) << "the window black but for one disc";
    EXPECT_EQ(disc.wrong, 0) << "the disc shows the output that lay under the window";
    // The window's own size, as sway tells it: no larger than the output.
    const std::string tree = sway.Tree();
    const size_t node = tree.find("\"app_id\": \"zulp\"");
    ASSERT_NE(node, std::string::npos) << tree;
    const size_t geometry = tree.rfind("\"geometry\": {", node);
    ASSERT_NE(geometry, std::string::npos) << tree;
    const std::string size = tree.substr(geometry, tree.find('}', geometry) - geometry);
    EXPECT_NE(size.find("\"width\": " + std::to_string(c.right - c.left + 1) + ","), std::string::npos) << size;
    EXPECT_NE(size.find("\"height\": " + std::to_string(c.bottom - c.top + 1) + "\n"), std::string::npos) << size;
    if (c.left > 0 && !shot.empty()) {
      EXPECT_EQ(shot[size_t(c.top - 1) * size_t(c.outputWidth) + size_t(c.left - 1)], Background(c.left - 1, c.top - 1))
          << "beside the window, the output as it was";
    }
    kill(zulp, SIGTERM);
    const ProgramResult result = runner.FinishWithin(zulp, 5);
    EXPECT_EQ(result.signal, SIGTERM) << result.err;
    EXPECT_TRUE(ZulpLines(result.err).empty()) << result.err;
  }
}

TEST(WaylandOutputChangeTest, AnOutputThatChangesSizeTurnsOrScalesHasASaverOverAllOfIt) {
  // A saver is made for its output as it was: after a change of mode, or a
  // quarter turn, the old one would leave part of the output to the desktop;
  // after a change of scale, it would be shown larger or smaller than the
  // output.
  constexpr uint32_t kDesktop = 0x336699;
  HeadlessSway sway;
  std::string why;
  if (!sway.Start(1024, 768, [](int, int) { return kDesktop; }, why)) {
    SKIP_IF_NOT_SET_UP_ELSE_FAIL(why);
  }
  ProgramRunner runner;
  runner.environment["XDG_RUNTIME_DIR"] = sway.RuntimeFolder();
  runner.environment["WAYLAND_DISPLAY"] = sway.Socket();
  const pid_t zulp = runner.Start(ZULP_PROGRAM, {"--fullscreen", "--size", "40"});
  struct Change {
    const char* command;
    int width, height;  // the output's as it shows afterwards
  };
  // The last two keep the output's pixels and its whole-number scale (2):
  // only the size of the saver's surface tells of the change.
  const Change changes[] = {{"", 1024, 768},          {"resolution 1280x720", 1280, 720}, {"transform 90", 720, 1280},
                            {"scale 1.25", 720, 1280}, {"scale 1.6", 720, 1280}};
  for (const Change& change : changes) {
    if (*change.command != '\0') {
      ASSERT_TRUE(sway.Swaymsg(std::string("output HEADLESS-1 ") + change.command));
    }
    std::vector<uint32_t> shot;
    const DiscCheck disc = WatchDisc(sway, change.width, change.height, 0, 0, change.width - 1, change.height - 1,
                                     [](int, int) { return kDesktop; }, 3.14159 * 1600, shot);
    EXPECT_NEAR(disc.lit, 3.14159 * 1600, 300) << change.command << ": black over the whole output but for one disc";
    EXPECT_EQ(disc.wrong, 0) << change.command;
  }
  EXPECT_EQ(runner.Running(ZULP_PROGRAM).size(), 2u) << "the zulp started, and one saver";
  kill(zulp, SIGTERM);
  const ProgramResult result = runner.FinishWithin(zulp, 5);
  EXPECT_EQ(result.signal, SIGTERM) << result.err;
  EXPECT_TRUE(ZulpLines(result.err).empty()) << result.err;
}

TEST(WestonTest, WithoutALayerShellOrScreenCopyItIsAFullScreenWindowOverTheBuiltInPicture) {
  HeadlessWeston weston;
  std::string why;
  if (!weston.Start(800, 600, why)) {
    SKIP_IF_NOT_SET_UP_ELSE_FAIL(why);
  }
  ProgramRunner runner;
  runner.environment["XDG_RUNTIME_DIR"] = weston.RuntimeFolder();
  runner.environment["WAYLAND_DISPLAY"] = weston.Socket();
  const pid_t zulp = runner.Start(ZULP_PROGRAM, {"--fullscreen", "--size", "50"});
  render::PixelBuffer builtIn;
  ASSERT_EQ(builtIn.Allocate(800, 600, B_RGB32), 0);
  host::PaintBuiltInPicture(builtIn.View());
  DiscCheck disc;
  for (int attempt = 0; attempt < 50; ++attempt) {
    const std::vector<uint32_t> shot = weston.Screenshot();
    if (shot.size() == size_t(800) * 600) {
      disc = CheckDisc(shot, 800, 0, 0, 799, 599, [&](int x, int y) {
        return reinterpret_cast<const uint32_t*>(builtIn.View().Row(y))[x] & 0xffffffu;
      }, 0);
      if (std::fabs(disc.lit - 3.14159 * 2500) < 250 && disc.wrong == 0) break;
    }
    snooze(200000);
  }
  EXPECT_NEAR(disc.lit, 3.14159 * 2500, 250) << "black over the whole output but for one disc";
  EXPECT_EQ(disc.wrong, 0) << "the disc shows the built-in picture";
  kill(zulp, SIGTERM);
  const ProgramResult result = runner.FinishWithin(zulp, 5);
  EXPECT_EQ(result.signal, SIGTERM);
  const std::vector<std::string> said = ZulpLines(result.err);
  ASSERT_EQ(said.size(), 1u) << "said once: " << result.err;
  EXPECT_EQ(said[0], "zulp: cannot take the screen (the compositor offers no screen copy (zwlr_screencopy_manager_v1)); "
                     "showing the built-in picture");
}

}  // namespace
