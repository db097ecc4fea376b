// zulp on a real X server (Xvfb): the window, full-screen, window-id and root
// modes, the depths, and how it ends.
#include "BoundedCommand.h"
#include "BuiltInPicture.h"
#include "PngFile.h"
#include "Preferences.h"
#include "DiscCheck.h"
#include "Eventually.h"
#include "MissingSetup.h"
#include "PageFaults.h"
#include "ProgramRunner.h"
#include "ThreadSwitches.h"
#include "X11Fixture.h"
#include "XServer.h"

#include "OS.h"
#include "PixelBuffer.h"
#include "Region.h"
#include "X11Display.h"

#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <tuple>
#include <utility>

namespace {

using X11Test = X11Fixture;

// Captures areas of the server's screen in process, as the module's snapshot
// does, and compares them with the desktop pixel for pixel (each channel
// within `tolerance`): the whole screen, areas whose height is no whole
// number of capture bands, and one reaching past the screen's corner, whose
// part beyond the screen is black, whatever the picture held before.
void ExpectCapturesMatchTheDesktop(XServer& server, int tolerance = 0,
                                   uint32_t (*desktop)(int, int) = XServer::DesktopColour) {
  setenv("DISPLAY", server.Name().c_str(), 1);
  std::string error;
  auto display = display::X11Display::Open(error);
  ASSERT_TRUE(display) << error;
  const BRect root = display->RootFrame();
  const BRect areas[] = {root, BRect(100, 37, 1100, 1000), BRect(3, 5, 4, 6),
                         BRect(root.right - 49, root.bottom - 39, root.right + 30, root.bottom + 20)};
  for (const BRect& area : areas) {
    SCOPED_TRACE(testing::Message() << "area " << area.left << "," << area.top << " " << area.Width() + 1 << "x"
                                    << area.Height() + 1);
    display->SetScreenArea(area);
    render::PixelBuffer into;
    ASSERT_EQ(into.Allocate(int32(area.Width()) + 1, int32(area.Height()) + 1, B_RGB32), 0);
    for (int32 y = 0; y < into.View().height; ++y) {
      std::fill_n(reinterpret_cast<uint32*>(into.View().Row(y)), into.View().width, 0xffffffffu);
    }
    ASSERT_EQ(display->CaptureScreen(into.View(), display->ScreenFrame()), 0);
    int wrong = 0;
    for (int32 y = 0; y < into.View().height; ++y) {
      const auto* row = reinterpret_cast<const uint32*>(into.View().Row(y));
      for (int32 x = 0; x < into.View().width; ++x) {
        const int onRootX = int(area.left) + x, onRootY = int(area.top) + y;
        const bool beyond = onRootX > int(root.right) || onRootY > int(root.bottom);
        const uint32_t want = beyond ? 0 : desktop(onRootX, onRootY);
        const uint32_t got = row[x] & 0xffffffu;
        const bool close = std::abs(int(got >> 16) - int(want >> 16)) <= tolerance &&
                           std::abs(int(got >> 8 & 255) - int(want >> 8 & 255)) <= tolerance &&
                           std::abs(int(got & 255) - int(want & 255)) <= tolerance;
        if (!close && ++wrong <= 3) ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << got << " for " << want;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

// zulp full screen, then in a window, on a 1280 x 1024 server: black but
// for one disc of the desktop (each channel within `tolerance`) until SIGTERM.
void ExpectFullScreenAndWindowShowTheDesktopThroughTheDisc(XServer& server, int tolerance,
                                                          uint32_t (*desktop)(int, int) = XServer::DesktopColour) {
  ProgramRunner runner;
  runner.environment["DISPLAY"] = server.Name();
  struct Mode {
    const char* option;
    int left, top, right, bottom;  // what it covers
  };
  for (const Mode& m : {Mode{"--fullscreen", 0, 0, 1279, 1023}, Mode{"--window", 128, 128, 1151, 895}}) {
    const pid_t zulp = runner.Start(ZULP_PROGRAM, {m.option, "--size", "40"});
    const DiscCheck disc =
        WatchDisc(server, m.left, m.top, m.right, m.bottom, desktop, tolerance, 3.14159 * 1600, 300);
    EXPECT_NEAR(disc.lit, 3.14159 * 1600, 300) << m.option << ": black but for one disc";
    EXPECT_EQ(disc.wrong, 0) << m.option << ": the disc shows the desktop";
    kill(zulp, SIGTERM);
    const ProgramResult result = runner.FinishWithin(zulp, 5);
    EXPECT_EQ(result.signal, SIGTERM) << m.option << ": " << result.err;
    EXPECT_EQ(result.err, "") << m.option;
  }
}

TEST_F(X11Test, WindowShowsTheDesktopUnderItThroughADiscAndQEndsIt) {
  const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--window", "--size", "60", "--seed", "2"});
  const ::Window window = WaitForWindow("Zulp");
  ASSERT_NE(window, 0u);
  // The 1024 x 768 window sits in the middle of the 1280 x 1024 screen.
  const DiscCheck disc = WatchDisc(fServer, 128, 128, 1151, 895, XServer::DesktopColour, 0, 3.14159 * 3600, 400);
  EXPECT_NEAR(disc.lit, 3.14159 * 3600, 400);
  EXPECT_EQ(disc.wrong, 0) << "the disc shows the desktop that lay under the window";
  EXPECT_LE(disc.farthest, 61.5);
  EXPECT_EQ(fServer.Screenshot()[size_t(50) * 1280 + 50], XServer::DesktopColour(50, 50))
      << "outside the window, the desktop";

  fServer.SendKey(window, XK_q);
  const ProgramResult result = Finish(zulp);
  EXPECT_EQ(result.status, 0) << result.err;
}

TEST_F(X11Test, AWindowEndsOnQOrEscapeAndOnNoOtherKey) {
  const struct {
    const char* name;
    KeySym key;
    unsigned state;
  } endings[] = {{"Q", XK_q, ShiftMask}, {"Escape", XK_Escape, 0}};
  for (const auto& ending : endings) {
    const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--window", "--size", "20"});
    const ::Window window = WaitForWindow("Zulp");
    ASSERT_NE(window, 0u);
    for (const KeySym other : {XK_a, XK_space, XK_Return}) fServer.SendKey(window, other, ending.state);
    snooze(300000);
    EXPECT_EQ(waitpid(zulp, nullptr, WNOHANG), 0) << "a key that is neither q nor Escape ended it";
    fServer.SendKey(window, ending.key, ending.state);
    const ProgramResult result = fRunner.FinishWithin(zulp, 10);
    EXPECT_EQ(result.status, 0) << ending.name << ": " << result.err;
    EXPECT_EQ(result.signal, 0) << ending.name << " did not end it";
    for (int waited = 0; waited < 200 && fServer.FindWindow("Zulp") != 0; ++waited) snooze(10000);
  }
}

TEST_F(X11Test, OutWritesTheViewAsItStoodAtTheEnd) {
  const ProgramResult result =
      Finish(fRunner.Start(ZULP_PROGRAM, {"--window", "--size", "50", "--seconds", "1", "--out", "view.png"}));
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_NE(result.out.find("view.png"), std::string::npos) << "says where the picture is";
  render::PixelBuffer view;
  std::string error;
  ASSERT_TRUE(host::ReadPng((fRunner.Work() / "view.png").string(), view, error)) << error;
  ASSERT_EQ(view.View().width, 1024);
  ASSERT_EQ(view.View().height, 768);
  // Black, but for a disc of the desktop that lay under the window at (128, 128).
  std::vector<uint32_t> pixels(size_t(1024) * 768);
  for (int32 y = 0; y < 768; ++y)
    for (int32 x = 0; x < 1024; ++x) pixels[size_t(y) * 1024 + size_t(x)] = reinterpret_cast<const uint32*>(view.View().Row(y))[x] & 0xffffff;
  const DiscCheck disc = CheckDisc(pixels, 1024, 0, 0, 1023, 767,
                                   [](int x, int y) { return XServer::DesktopColour(x + 128, y + 128); }, 0);
  EXPECT_NEAR(disc.lit, 3.14159 * 2500, 300);
  EXPECT_EQ(disc.wrong, 0);
}

TEST_F(X11Test, ImageIsWhatTheScreenShowsOnADisplayToo) {
  // A picture unlike the desktop, the window's size, placed at the screen's top-left.
  std::string error;
  ASSERT_TRUE(WriteImagePicture((fRunner.Work() / "picture.png").string(), error)) << error;
  const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--window", "--size", "50", "--image", "picture.png"});
  // The window sits at (128, 128): the disc shows the picture at the window's own coordinates.
  const DiscCheck disc = WatchDisc(fServer, 128, 128, 1151, 895,
                                   [](int x, int y) { return ImagePicture(x - 128, y - 128); }, 0, 3.14159 * 2500, 300);
  EXPECT_NEAR(disc.lit, 3.14159 * 2500, 300);
  EXPECT_EQ(disc.wrong, 0) << "the image, not the desktop under the window";
  kill(zulp, SIGTERM);
  EXPECT_EQ(Finish(zulp).signal, SIGTERM);
}

TEST_F(X11Test, ACaptureIsTheScreenPixelForPixel) { ExpectCapturesMatchTheDesktop(fServer); }

TEST_F(X11Test, AWindowsImageIsInMemoryBeforeDrawingReachesIt) {
  if (!KernelMapsPagesInAhead()) GTEST_SKIP() << "no MADV_POPULATE_WRITE in this kernel";
  setenv("DISPLAY", fServer.Name().c_str(), 1);
  std::string error;
  auto display = display::X11Display::Open(error);
  ASSERT_TRUE(display) << error;
  const std::unique_ptr<display::DisplayWindow> window = display->OpenWindow(BRect(0, 0, 1023, 767), "mapped in");
  ASSERT_TRUE(window);
  // The image shared with the server, which the window's views draw into.
  const render::Surface image = window->SharedBacking(display->ScreenColorSpace());
  ASSERT_TRUE(image.IsValid());
  const size_t length = size_t(image.bytesPerRow) * size_t(image.height) / PageSize() * PageSize();
  // Its pages come in on a thread of their own, the last one last.
  const uint8* last = image.bits + length - PageSize();
  ASSERT_TRUE(Eventually([&] { return CountResident(last, PageSize()) == 1; }, 50));
  EXPECT_LT(FaultsWriting(image.bits, length), long(length / PageSize() / 50))
      << "drawing into it takes no page fault (a few may be the runtime's own)";
}

TEST(X11ServerPagesTest, TheServerHasReadEveryPageOfAWindowsImageSoonAfterItsFirstPresents) {
  // The server maps a shared image's pages in as it first reads them: read
  // early, none is left to fault on a later frame. Rows of these widths
  // cross page boundaries at no fixed place; at depth 8 the module's pixels
  // are converted into the image, which is then not the backing store.
  struct Case {
    int depth;
    int32 width, height;
  };
  const Case cases[] = {{24, 1500, 700}, {16, 1333, 900}, {8, 1001, 1200}};
  for (const Case& c : cases) {
    SCOPED_TRACE("depth " + std::to_string(c.depth));
    XServer server;
    ASSERT_TRUE(server.Start(1600, 1200, c.depth));
    setenv("DISPLAY", server.Name().c_str(), 1);
    std::string error;
    auto display = display::X11Display::Open(error);
    ASSERT_TRUE(display) << error;
    const std::unique_ptr<display::DisplayWindow> window =
        display->OpenWindow(BRect(0, 0, float(c.width - 1), float(c.height - 1)), "read ahead");
    ASSERT_TRUE(window);
    window->Show();
    render::PixelBuffer own;
    render::Surface backing = window->SharedBacking(display->ScreenColorSpace());
    const bool lent = backing.IsValid();
    if (!lent) {
      ASSERT_EQ(own.Allocate(c.width, c.height, display->ScreenColorSpace()), B_OK);
      backing = own.View();
    }
    ASSERT_EQ(lent, c.depth != 8);
    // The server's image has rows padded to 32 bits.
    const int32 bytesPerPixel = c.depth == 24 ? 4 : c.depth / 8;
    const size_t length = size_t((c.width * bytesPerPixel + 3) / 4 * 4) * size_t(c.height);
    const long pages = long((length + PageSize() - 1) / PageSize() * PageSize());
    // A small square in a corner, presented as a saver's frames are.
    const BRegion square(BRect(10, 10, 49, 49));
    EXPECT_TRUE(Eventually(
        [&] {
          if (window->ReadyToPresent()) window->Present(backing, square.Boxes());
          return SharedSegmentResident(server.Process(), length) == pages;
        },
        100))
        << "the server has " << SharedSegmentResident(server.Process(), length) << " bytes of the image's " << length;
  }
}

TEST(X11WithoutSharedMemoryTest, ACaptureIsTheScreenPixelForPixel) {
  XServer server;
  ASSERT_TRUE(server.Start(1280, 1024, 24, "MIT-SHM"));
  server.PaintDesktop();
  ExpectCapturesMatchTheDesktop(server);
}

TEST(X11WithoutSharedMemoryTest, PlainImagesCarryTheSamePicture) {
  // As on a remote display: no MIT-SHM, so capture and presentation go by plain images.
  XServer server;
  ASSERT_TRUE(server.Start(1280, 1024, 24, "MIT-SHM"));
  server.PaintDesktop();
  ProgramRunner runner;
  runner.environment["DISPLAY"] = server.Name();
  const pid_t zulp = runner.Start(ZULP_PROGRAM, {"--window", "--size", "60", "--seed", "5"});
  const DiscCheck disc = WatchDisc(server, 128, 128, 1151, 895, XServer::DesktopColour, 0, 3.14159 * 3600, 400);
  EXPECT_NEAR(disc.lit, 3.14159 * 3600, 400);
  EXPECT_EQ(disc.wrong, 0);
  kill(zulp, SIGINT);
  const ProgramResult result = runner.Finish(zulp);
  EXPECT_EQ(result.signal, SIGINT);
  EXPECT_EQ(result.err, "") << "nothing to complain about";
}

TEST(X11ThirtyBitsTest, ADisplayThirtyBitsDeepShowsTheDesktopThroughTheDisc) {
  // 10 bits a channel: the module runs in 32 bits, and its pictures are
  // converted from the display's pixels and back, on the root and in a
  // window alike. The test's own pixels round 8 bits to 10 and back, so a
  // channel may stray by one.
  XServer server;
  ASSERT_TRUE(server.Start(1280, 1024, 30)) << "Xvfb did not start";
  server.PaintDesktop();
  ExpectCapturesMatchTheDesktop(server, 1);
  ExpectFullScreenAndWindowShowTheDesktopThroughTheDisc(server, 1);
}

TEST(X11EightBitsTest, ADisplayEightBitsDeepShowsTheDesktopThroughTheDiscWhetherItsColourMapHasRoomOrNot) {
  // 8 bits and a colour map: the module runs in the platform's 8-bit space,
  // and its colours are given the server's cells for them where the map has
  // room, else the nearest cells it holds. The desktop is of the platform's
  // colour cube, so every step keeps each pixel as it was.
  for (const bool full : {false, true}) {
    SCOPED_TRACE(full ? "a colour map with no room" : "a colour map with room");
    XServer server;
    ASSERT_TRUE(server.Start(1280, 1024, 8)) << "Xvfb did not start";
    if (full) {
      ASSERT_TRUE(server.TakeEveryFreeColourCell(XServer::CubeDesktopColours()));
    }
    server.PaintDesktop(XServer::CubeDesktopColour);
    ExpectCapturesMatchTheDesktop(server, 0, XServer::CubeDesktopColour);
    ExpectFullScreenAndWindowShowTheDesktopThroughTheDisc(server, 0, XServer::CubeDesktopColour);
  }
}

TEST(X11SmallScreenTest, AWindowOnAScreenSmallerThanItsSizeIsTheScreensSize) {
  // 1024 x 768 where the screen has room, else no larger than the screen.
  XServer server;
  ASSERT_TRUE(server.Start(800, 600, 24)) << "Xvfb did not start";
  server.PaintDesktop();
  ProgramRunner runner;
  runner.environment["DISPLAY"] = server.Name();
  const pid_t zulp = runner.Start(ZULP_PROGRAM, {"--window", "--size", "40"});
  XWindowAttributes attributes{};
  const bool shown = Eventually([&] {
    const ::Window window = server.FindWindow("Zulp");
    return window != 0 && server.Attributes(window, attributes) && attributes.map_state == IsViewable;
  }, 50);
  ASSERT_TRUE(shown) << "no window";
  EXPECT_EQ(std::tuple(attributes.x, attributes.y, attributes.width, attributes.height), std::tuple(0, 0, 800, 600));
  const DiscCheck disc = WatchDisc(server, 0, 0, 799, 599, XServer::DesktopColour, 0, 3.14159 * 1600, 250);
  EXPECT_NEAR(disc.lit, 3.14159 * 1600, 250) << "black but for one disc";
  EXPECT_EQ(disc.wrong, 0) << "the disc shows the desktop";
  kill(zulp, SIGTERM);
  EXPECT_EQ(runner.FinishWithin(zulp, 10).signal, SIGTERM);
}

TEST_F(X11Test, FullScreenEndsOnAnyButtonAndWhenAWindowManagerClosesIt) {
  for (const bool button : {true, false}) {
    const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--fullscreen", "--size", "30"});
    const ::Window window = WaitForWindow("Zulp");
    ASSERT_NE(window, 0u);
    const DiscCheck disc = WatchDisc(fServer, 0, 0, 1279, 1023, XServer::DesktopColour, 0, 3.14159 * 900, 200);
    EXPECT_NEAR(disc.lit, 3.14159 * 900, 200);
    EXPECT_EQ(disc.wrong, 0);
    if (button) {
      fServer.SendButton(window);
    } else {
      fServer.SendClose(window);
    }
    const ProgramResult result = Finish(zulp);
    EXPECT_EQ(result.status, 0) << (button ? "a button: " : "closed: ") << result.err;
    EXPECT_EQ(result.signal, 0) << (button ? "a button did not end it" : "closing it did not end it");
  }
}

TEST_F(X11Test, FullScreenTakesTheKeysFromTheWindowThatHadTheFocus) {
  // With no window manager to hand it the focus, the focus stays on another
  // client's window. A real key (XTest, routed as the server routes it) must
  // still end the saver, and must not reach that window; so too where that
  // client held the keyboard when saving started (an open menu) and let it
  // go a while later.
  ::Display* x = fServer.Connection();
  XSetWindowAttributes attributes{};
  attributes.event_mask = KeyPressMask | StructureNotifyMask;
  const ::Window focused = XCreateWindow(x, DefaultRootWindow(x), 10, 10, 200, 100, 0, CopyFromParent, InputOutput,
                                         CopyFromParent, CWEventMask, &attributes);
  XMapWindow(x, focused);
  XEvent event;
  XWindowEvent(x, focused, StructureNotifyMask, &event);
  XSetInputFocus(x, focused, RevertToParent, CurrentTime);
  XSync(x, False);

  for (const bool heldAtFirst : {false, true}) {
    const char* const what = heldAtFirst ? "the keyboard held at first" : "the focus elsewhere";
    if (heldAtFirst) {
      ASSERT_EQ(XGrabKeyboard(x, focused, False, GrabModeAsync, GrabModeAsync, CurrentTime), GrabSuccess);
    }
    const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--fullscreen", "--size", "30"});
    ASSERT_NE(WaitForWindow("Zulp"), 0u) << what;
    if (heldAtFirst) {
      snooze(500000);
      XUngrabKeyboard(x, CurrentTime);
      XSync(x, False);
    }
    EXPECT_TRUE(Eventually([&] {
      const int grabbed = XGrabKeyboard(x, DefaultRootWindow(x), False, GrabModeAsync, GrabModeAsync, CurrentTime);
      if (grabbed == GrabSuccess) XUngrabKeyboard(x, CurrentTime);
      XSync(x, False);
      return grabbed == AlreadyGrabbed;
    }, 50)) << what << ": the saver holds the keyboard";
    ASSERT_TRUE(RunBounded("DISPLAY=" + fServer.Name() + " xdotool key a"));
    const ProgramResult result = fRunner.FinishWithin(zulp, 5);
    EXPECT_EQ(result.status, 0) << what << ": " << result.err;
    EXPECT_EQ(result.signal, 0) << what << ": the key did not end the saver";
    XSync(x, False);
    EXPECT_FALSE(XCheckWindowEvent(x, focused, KeyPressMask, &event)) << what << ": the key reached the focused window";
  }
  XDestroyWindow(x, focused);
}

// How many pixels of the pointer's image the server shows now.
int VisiblePointerPixels(::Display* x) {
  XFixesCursorImage* cursor = XFixesGetCursorImage(x);
  if (cursor == nullptr) return -1;
  int visible = 0;
  for (int i = 0; i < int(cursor->width) * int(cursor->height); ++i) visible += (cursor->pixels[i] >> 24) != 0;
  XFree(cursor);
  return visible;
}


TEST_F(X11Test, TheRootShowsTheDesktopAgainOnceZulpEnds) {
  // However the run ends: by a stop signal, or when its time is up.
  for (const bool signalled : {true, false}) {
    std::vector<std::string> arguments = {"--root", "--size", "50"};
    // Long enough for a loaded machine's slow screenshots to catch it saving.
    if (!signalled) arguments.insert(arguments.end(), {"--seconds", "5"});
    const pid_t zulp = fRunner.Start(ZULP_PROGRAM, arguments);
    const DiscCheck disc = WatchDisc(fServer, 0, 0, 1279, 1023, XServer::DesktopColour, 0, 3.14159 * 2500, 300);
    EXPECT_NEAR(disc.lit, 3.14159 * 2500, 300) << (signalled ? "SIGTERM" : "--seconds") << ": it saved";
    if (signalled) kill(zulp, SIGTERM);
    const ProgramResult result = fRunner.FinishWithin(zulp, 20);
    EXPECT_EQ(signalled ? result.signal : result.status, signalled ? SIGTERM : 0) << result.err;
    EXPECT_EQ(PixelsOffTheDesktop(fServer), 0) << (signalled ? "SIGTERM" : "--seconds") << ": the root stays black";
  }
}

// Moves the pointer to (x, y) of the screen, as a real move would.
void MovePointer(::Display* x, int toX, int toY) {
  XWarpPointer(x, None, DefaultRootWindow(x), 0, 0, 0, 0, toX, toY);
  XSync(x, False);
}

TEST_F(X11Test, FullScreenHidesThePointerAndEndsOnTheFirstMoveBeyondAJiggle) {
  ::Display* x = fServer.Connection();
  int eventBase = 0, errorBase = 0;
  ASSERT_TRUE(XFixesQueryExtension(x, &eventBase, &errorBase)) << "the server has XFIXES";
  MovePointer(x, 640, 512);
  ASSERT_GT(VisiblePointerPixels(x), 0) << "over the bare desktop the pointer shows";

  const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--fullscreen", "--size", "30"});
  ASSERT_NE(WaitForWindow("Zulp"), 0u);
  EXPECT_TRUE(Eventually([&] { return VisiblePointerPixels(x) == 0; }, 30)) << "the pointer shows over the saver";

  // A jiggle of a few pixels from where the pointer rested leaves it saving;
  // twice as far from there ends it, however few moves it took to get there.
  MovePointer(x, 646, 512);
  snooze(500000);
  EXPECT_EQ(waitpid(zulp, nullptr, WNOHANG), 0) << "a 6-pixel jiggle ended it";
  MovePointer(x, 652, 512);
  const ProgramResult result = fRunner.FinishWithin(zulp, 10);
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.signal, 0) << "a move of 12 pixels from where the pointer rested did not end it";
}

TEST_F(X11Test, WindowIdDrawsIntoAGivenWindow) {
  ::Display* x = fServer.Connection();
  // mate-screensaver hands a window whose visual is not the default one but
  // has the same depth and masks: Xvfb has several 24-bit TrueColor visuals.
  XVisualInfo wanted{};
  wanted.depth = 24;
  wanted.c_class = TrueColor;
  int count = 0;
  XVisualInfo* visuals = XGetVisualInfo(x, VisualDepthMask | VisualClassMask, &wanted, &count);
  Visual* other = nullptr;
  for (int i = 0; i < count && other == nullptr; ++i) {
    if (visuals[i].visual != DefaultVisual(x, DefaultScreen(x))) other = visuals[i].visual;
  }
  ASSERT_NE(other, nullptr) << "the server offers a second 24-bit TrueColor visual";
  for (Visual* visual : {DefaultVisual(x, DefaultScreen(x)), other}) {
    XSetWindowAttributes attributes{};
    attributes.colormap = XCreateColormap(x, fServer.Root(), visual, AllocNone);
    attributes.background_pixel = 0x00ff00;
    attributes.border_pixel = 0;
    const ::Window target = XCreateWindow(x, fServer.Root(), 100, 200, 400, 300, 0, 24, InputOutput, visual,
                                          CWColormap | CWBackPixel | CWBorderPixel, &attributes);
    XMapWindow(x, target);
    XSync(x, False);
    snooze(100000);
    char id[32];
    std::snprintf(id, sizeof id, "0x%lx", target);
    const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"-window-id", id, "--size", "40"});
    // What the window showed (green) comes through the disc; the rest is black.
    const DiscCheck disc =
        WatchDisc(fServer, 100, 200, 499, 499, [](int, int) { return 0x00ff00u; }, 0, 3.14159 * 1600, 250);
    const bool defaultVisual = visual == DefaultVisual(x, DefaultScreen(x));
    EXPECT_NEAR(disc.lit, 3.14159 * 1600, 250) << (defaultVisual ? "the default visual" : "another visual");
    EXPECT_EQ(disc.wrong, 0);
    kill(zulp, SIGTERM);
    const ProgramResult result = Finish(zulp);
    EXPECT_EQ(result.signal, SIGTERM) << result.err;
    XDestroyWindow(x, target);
    XFreeColormap(x, attributes.colormap);
    XSync(x, False);
  }
  XFree(visuals);
}

TEST_F(X11Test, ItPresentsAtTheScreensPaceWithAndWithoutTheFrameRateLine) {
  // 240 frames a second, presented at the screen's 60 Hz: the frame-rate
  // line (xscreensaver's "Show frame rate") must not change that.
  for (const bool fps : {false, true}) {
    std::vector<std::string> arguments = {"--root", "--size", "40", "--seconds", "5"};
    if (fps) arguments.push_back("--fps");
    const pid_t zulp = fRunner.Start(ZULP_PROGRAM, arguments);
    snooze(1500000);
    const long before = WritesOf(zulp);
    snooze(2000000);
    const long writes = WritesOf(zulp) - before;
    EXPECT_GT(writes, 2 * 30) << (fps ? "--fps" : "without --fps") << ": it presents";
    EXPECT_LT(writes, 2 * 90) << (fps ? "--fps" : "without --fps") << ": about 60 presents a second, not one a frame";
    kill(zulp, SIGTERM);
    EXPECT_EQ(fRunner.FinishWithin(zulp, 10).signal, SIGTERM);
  }
}

TEST_F(X11Test, AStoppedServerHoldsNoModePastItsTime) {
  // The server stops reading and answering (SIGSTOP) a second into each run:
  // every mode still ends when --seconds is up, within a second.
  for (const char* mode : {"--window", "--fullscreen", "--root", "--config"}) {
    const bigtime_t start = system_time();
    const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {mode, "--seconds", "3", "--size", "30"});
    snooze(1000000);
    fServer.Signal(SIGSTOP);
    const ProgramResult result = fRunner.FinishWithin(zulp, 15);
    const double took = double(system_time() - start) / 1e6;
    fServer.Signal(SIGCONT);
    EXPECT_EQ(result.signal, 0) << mode << " had to be killed after " << took << " s";
    EXPECT_EQ(result.status, 0) << mode << ": " << result.err;
    EXPECT_LT(took, 3 + 1 + 1) << mode << ": three seconds of saving, a second to set up, a second to end";
  }
}

TEST(X11ServerKilledTest, EveryModeEndsWithOneLineOfItsOwnAndStatusOne) {
  const struct {
    const char* mode;
    const char* said;
  } cases[] = {{"--window", "zulp: the X server closed the connection; saving stopped\n"},
               {"--fullscreen", "zulp: the X server closed the connection; saving stopped\n"},
               {"--root", "zulp: the X server closed the connection; saving stopped\n"},
               {"--config", "zulp: the X server closed the connection; the panel closed\n"}};
  for (const auto& c : cases) {
    XServer server;
    ASSERT_TRUE(server.Start(640, 480, 24)) << "Xvfb did not start";
    ProgramRunner runner;
    runner.environment["DISPLAY"] = server.Name();
    const pid_t zulp = runner.Start(ZULP_PROGRAM, {c.mode, "--seconds", "20"});
    snooze(1000000);
    server.Kill();
    const ProgramResult result = runner.FinishWithin(zulp, 10);
    EXPECT_EQ(result.status, 1) << c.mode << ": " << result.err;
    // A sanitizer build may add its own report after zulp's line.
    EXPECT_EQ(result.err.substr(0, std::strlen(c.said)), c.said) << c.mode;
  }
}

TEST(X11ServerKilledTest, XlibFindingTheServerGoneSaysTheRunsLine) {
  // The server may go between the layer's look at the connection and Xlib's
  // read; Xlib then ends the process, and what it says is the run's line (or
  // nothing, for one saver of several, whose starter says it).
  for (const std::string line : {"the X server closed the connection; saving stopped", ""}) {
    XServer server;
    ASSERT_TRUE(server.Start(320, 240, 24)) << "Xvfb did not start";
    int killed[2], said[2];
    ASSERT_EQ(pipe(killed), 0);
    ASSERT_EQ(pipe(said), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      dup2(said[1], STDERR_FILENO);
      setenv("DISPLAY", server.Name().c_str(), 1);
      display::X11Display::SetBrokenConnectionLine(line);
      std::string error;
      const auto layer = display::X11Display::Open(error);
      ::Display* raw = XOpenDisplay(nullptr);
      if (!layer || raw == nullptr) _exit(3);
      char go;
      if (read(killed[0], &go, 1) != 1) _exit(4);
      XSync(raw, False);  // Xlib's own read: the handler ends the process
      _exit(5);
    }
    close(killed[0]);
    close(said[1]);
    snooze(300000);
    server.Kill();
    ASSERT_EQ(write(killed[1], "k", 1), 1);
    close(killed[1]);
    std::string err;
    char buffer[256];
    for (ssize_t got; (got = read(said[0], buffer, sizeof buffer)) > 0;) err.append(buffer, size_t(got));
    close(said[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << line;
    EXPECT_EQ(WEXITSTATUS(status), 1) << line << ": " << err;
    const std::string expected = line.empty() ? "" : std::string(program_invocation_short_name) + ": " + line + "\n";
    EXPECT_EQ(err.substr(0, expected.size()), expected) << "line: " << line;
    if (line.empty()) {
      EXPECT_EQ(err.find(program_invocation_short_name), std::string::npos) << err;
    }
  }
}

TEST_F(X11Test, AWindowThatCannotBeHadEndsTheRunWithOneLineAndStatusOne) {
  // An id that names no window, as a host whose window is gone hands one.
  // The line names it in hex, as xwininfo and xprop show ids.
  for (const auto& [id, named] : {std::pair{"0x3fffff0", "0x3fffff0\n"}, {"12345", "0x3039\n"}}) {
    const ProgramResult result = fRunner.FinishWithin(fRunner.Start(ZULP_PROGRAM, {"--window-id", id}), 20);
    EXPECT_EQ(result.status, 1) << id << ": " << result.err;
    EXPECT_EQ(result.err.rfind("zulp: ", 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_NE(result.err.find(std::string("no window with the id ") + named), std::string::npos) << result.err;
  }
}

// A window or a monitor past the limits of a screen is the module's screen
// all the same, and the module could take no snapshot of it and would draw
// nothing: it ends the run at once, with one line that gives its size.
TEST_F(X11Test, AScreenPastTheLimitsEndsTheRunWithOneLineAndStatusOne) {
  const std::string huge = fServer.MapWindow(0, 0, 20000, 20000, 0), longRow = fServer.MapWindow(0, 0, 16384, 4097, 0);
  XServer wide;
  ASSERT_TRUE(wide.Start(20000, 1000, 24)) << "Xvfb did not start";
  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string saverWindow, display, said;
  };
  const Case cases[] = {
      {"--window-id", {"--window-id", huge}, "", fServer.Name(), "the window " + huge + " is 20000x20000 pixels"},
      {"--window-id, more pixels than all", {"--window-id", longRow}, "", fServer.Name(),
       "the window " + longRow + " is 16384x4097 pixels"},
      {"xscreensaver's window", {"--root"}, huge, fServer.Name(), "the window " + huge + " is 20000x20000 pixels"},
      {"a lone monitor, on the root", {"--root"}, "", wide.Name(), "the monitor 'screen' is 20000x1000 pixels"},
      {"a lone monitor, full screen", {"--fullscreen"}, "", wide.Name(), "the monitor 'screen' is 20000x1000 pixels"},
  };
  for (const Case& c : cases) {
    fRunner.environment["DISPLAY"] = c.display;
    if (c.saverWindow.empty()) {
      fRunner.environment.erase("XSCREENSAVER_WINDOW");
    } else {
      fRunner.environment["XSCREENSAVER_WINDOW"] = c.saverWindow;
    }
    std::vector<std::string> arguments = c.arguments;
    arguments.insert(arguments.end(), {"--seconds", "5"});
    const ProgramResult result = fRunner.FinishWithin(fRunner.Start(ZULP_PROGRAM, arguments), 20);
    EXPECT_EQ(result.status, 1) << c.name << ": " << result.err;
    EXPECT_EQ(result.err.rfind("zulp: ", 0), 0u) << c.name << ": " << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << c.name << ": " << result.err;
    EXPECT_NE(result.err.find(c.said + "; zulp takes at most 16384 a side and 67108864 in all"), std::string::npos)
        << c.name << ": " << result.err;
  }
}

// A picture helper in place of xscreensaver's, first on the PATH: it notes
// its process id, then behaves as `body` says.
void PutFakeHelper(ProgramRunner& runner, const std::string& body) {
  const std::filesystem::path folder = runner.Root() / "helpers";
  std::filesystem::create_directories(folder);
  std::ofstream(folder / "xscreensaver-getimage") << "#!/bin/sh\necho $$ > " << (runner.Root() / "helper.pid").string()
                                                    << "\n" << body << "\n";
  std::filesystem::permissions(folder / "xscreensaver-getimage", std::filesystem::perms::owner_all);
  runner.environment["PATH"] = folder.string() + ":/usr/bin:/bin";
}

TEST_F(X11Test, RootInXScreenSaversWindowShowsThePictureItsHelperChose) {
  ChooseAnOrangePicture();
  // xscreensaver's helper as it comes, and one that takes its time, as it may
  // scanning a large folder or fetching a feed for the first time.
  for (const bool slow : {false, true}) {
    if (slow) PutFakeHelper(fRunner, "sleep 4\nexec /usr/libexec/xscreensaver/xscreensaver-getimage \"$@\"");
    const char* helper = slow ? "a slow helper" : "the helper";
    // A window as xscreensaver makes one: the whole screen, black (a new one
    // each time, with none of the last run's disc).
    fRunner.environment["XSCREENSAVER_WINDOW"] = fServer.MapWindow(0, 0, 1280, 1024, 0);
    snooze(100000);
    const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--root", "--size", "50"});
    // The picture comes through the disc; the black window all around.
    const DiscCheck disc =
        WatchDisc(fServer, 0, 0, 1279, 1023, [](int, int) { return 0xff8000u; }, 2, 3.14159 * 2500, 300);
    EXPECT_NEAR(disc.lit, 3.14159 * 2500, 300) << helper;
    EXPECT_EQ(disc.wrong, 0) << helper << ": the disc shows its picture, not the black window or the built-in one";
    kill(zulp, SIGTERM);
    const ProgramResult result = Finish(zulp);
    EXPECT_EQ(result.signal, SIGTERM) << helper << ": " << result.err;
    EXPECT_EQ(result.err, "") << helper << ": nothing to say of a helper that gave its picture";
  }
}

// Whether the helper noted in helper.pid still runs (a zombie has ended).
bool HelperRuns(const ProgramRunner& runner) {
  std::ifstream noted(runner.Root() / "helper.pid");
  pid_t pid = 0;
  if (!(noted >> pid)) return false;
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string id, name, state;
  return stat >> id >> name >> state && state != "Z";
}

TEST_F(X11Test, AHelperThatNeverAnswersGivesTheBuiltInPictureWithinItsTime) {
  fRunner.environment["XSCREENSAVER_WINDOW"] = fServer.MapWindow(0, 0, 1280, 1024, 0);
  for (const char* body : {"sleep 60", "exec >&- 2>&-\nsleep 60", "trap '' TERM\nwhile :; do sleep 1; done"}) {
    PutFakeHelper(fRunner, body);
    const bigtime_t start = system_time();
    const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--root", "--size", "50", "--seconds", "1"});
    const ProgramResult result = fRunner.FinishWithin(zulp, 40);
    EXPECT_EQ(result.status, 0) << body << ": " << result.err;
    EXPECT_LT(double(system_time() - start) / 1e6, 10 + 1 + 5)
        << body << ": the helper's ten seconds, then one of saving";
    EXPECT_NE(result.err.find("xscreensaver-getimage did not finish within 10 s, and was ended"), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find("showing the built-in picture"), std::string::npos) << result.err;
    EXPECT_FALSE(HelperRuns(fRunner)) << body << ": the helper is ended";
  }
  // What the disc shows then: the built-in picture, at the screen's own place.
  PutFakeHelper(fRunner, "sleep 60");
  render::PixelBuffer builtIn;
  ASSERT_EQ(builtIn.Allocate(1280, 1024, B_RGB32), 0);
  host::PaintBuiltInPicture(builtIn.View());
  std::filesystem::remove(fRunner.Root() / "helper.pid");
  const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--root", "--size", "50"});
  // The disc comes once the helper's time is up and it has been ended.
  ASSERT_TRUE(Eventually([&] { return std::filesystem::exists(fRunner.Root() / "helper.pid"); }, 100));
  ASSERT_TRUE(Eventually([&] { return !HelperRuns(fRunner); }, 200)) << "the helper is ended at its time";
  const DiscCheck disc = WatchDisc(fServer, 0, 0, 1279, 1023, [&](int x, int y) {
    return reinterpret_cast<const uint32*>(builtIn.View().Row(y))[x] & 0xffffffu;
  }, 0, 3.14159 * 2500, 300);
  EXPECT_NEAR(disc.lit, 3.14159 * 2500, 300);
  EXPECT_EQ(disc.wrong, 0);
  kill(zulp, SIGTERM);
  EXPECT_EQ(fRunner.FinishWithin(zulp, 10).signal, SIGTERM);
}

TEST_F(X11Test, TheHelperIsToldWhereThePictureIsToComeFrom) {
  const std::string window = fServer.MapWindow(0, 0, 1280, 1024, 0);
  fRunner.environment["XSCREENSAVER_WINDOW"] = window;
  const std::filesystem::path folder = fRunner.Root() / "my pictures";
  std::filesystem::create_directories(folder);
  const std::filesystem::path told = fRunner.Root() / "told";
  PutFakeHelper(fRunner, "for word in \"$@\"; do echo \"$word\"; done > '" + told.string() + "'\nexit 1");
  struct Case {
    std::vector<std::string> arguments;
    std::string helperWords;  // before the window and pixmap ids
  };
  const Case cases[] = {
      {{}, ""},
      {{"--picture-from", "settings"}, ""},
      {{"--picture-from", "desktop"}, "--desktop\n--no-images\n--no-video\n"},
      {{"--picture-from", "images"}, "--images\n--no-desktop\n--no-video\n"},
      {{"--image-folder", folder.string()}, "--directory\n" + folder.string() + "\n"},
      {{"--picture-from", "images", "--image-folder", folder.string()},
       "--images\n--no-desktop\n--no-video\n--directory\n" + folder.string() + "\n"},
      // A feed's address, which the helper fetches, is handed on as it is.
      {{"--image-folder", "http://example.org/feed"}, "--directory\nhttp://example.org/feed\n"},
      {{"--image-folder", "https://example.org/feed.rss"}, "--directory\nhttps://example.org/feed.rss\n"},
  };
  for (const Case& c : cases) {
    std::filesystem::remove(told);
    std::vector<std::string> arguments = {"--root", "--seconds", "0.2"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const ProgramResult result = fRunner.FinishWithin(fRunner.Start(ZULP_PROGRAM, arguments), 20);
    EXPECT_EQ(result.status, 0) << result.err;
    const std::string words = ReadWholeFile(told);
    // Then xscreensaver's window, and the pixmap it is to paint.
    const std::string before = c.helperWords + window + "\n";
    EXPECT_EQ(words.substr(0, before.size()), before) << words;
    EXPECT_EQ(words.find('\n', before.size()), words.size() - 1) << words;
  }
}

TEST_F(X11Test, NoHelperOutlivesZulpWhateverEndsIt) {
  fRunner.environment["XSCREENSAVER_WINDOW"] = fServer.MapWindow(0, 0, 1280, 1024, 0);
  PutFakeHelper(fRunner, "trap '' TERM\nwhile :; do sleep 1; done");
  for (const int signal : {SIGTERM, SIGKILL}) {
    std::filesystem::remove(fRunner.Root() / "helper.pid");
    const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--root"});
    for (int waited = 0; waited < 200 && !HelperRuns(fRunner); ++waited) snooze(10000);
    ASSERT_TRUE(HelperRuns(fRunner)) << "the helper started";
    const bigtime_t sent = system_time();
    kill(zulp, signal);
    const ProgramResult result = fRunner.FinishWithin(zulp, 10);
    EXPECT_EQ(result.signal, signal);
    if (signal == SIGTERM) {
      // How soon is for bench/stop-latency.sh; here, only that it is not the helper's ten seconds.
      EXPECT_LT(system_time() - sent, 5000000) << "a stop signal ends it without waiting for the helper";
    }
    for (int waited = 0; waited < 100 && HelperRuns(fRunner); ++waited) snooze(10000);
    EXPECT_FALSE(HelperRuns(fRunner)) << "after " << strsignal(signal) << " the helper is gone too";
  }
}

TEST_F(X11Test, DialogPreviewDrawsTheChosenPictureAtTheSizeItWasHanded) {
  // xscreensaver's settings dialog: `zulp --root --window-id ID`, with
  // XSCREENSAVER_WINDOW=ID, and no --size when its slider is at the default.
  const std::string id = fServer.MapWindow(300, 200, 400, 300, 0x00ff00);
  fRunner.environment["XSCREENSAVER_WINDOW"] = id;
  ChooseAnOrangePicture();
  // A size stored by an earlier --config: the dialog's default, not this, is what the preview shows.
  std::filesystem::create_directories(fRunner.SettingsFile().parent_path());
  const std::string seven("\0\0\0\0\0\0\x1c\x40", 8);  // 7.0
  std::ofstream(fRunner.SettingsFile(), std::ios::binary) << seven;

  const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--root", "--window-id", id});
  const DiscCheck disc =
      WatchDisc(fServer, 300, 200, 699, 499, [](int, int) { return 0xff8000u; }, 2, 3.14159 * 400, 100);
  EXPECT_NEAR(disc.lit, 3.14159 * 400, 100) << "a disc of the module's default radius, 20";
  EXPECT_EQ(disc.wrong, 0) << "the picture the dialog's image settings chose";
  kill(zulp, SIGTERM);
  const ProgramResult result = Finish(zulp);
  EXPECT_EQ(result.signal, SIGTERM) << result.err;
  EXPECT_EQ(ReadWholeFile(fRunner.SettingsFile()), seven) << "the stored file is neither read nor written";
}

TEST_F(X11Test, AHostsWindowGivenAnotherSizeIsSavedOverAllOfItAndNoMore) {
  // xscreensaver's settings dialog gives its preview another size with its
  // own, and mate-screensaver's full-screen preview gives its window its
  // size after the hack has started: at each size the same zulp saves over
  // the whole window, and nothing beyond it.
  struct Size {
    int width, height;
  };
  // The first as zulp starts; the last only taller. (Of the picture's shape
  // or near it: the helper fits the picture in the window, bands of black beside it.)
  const Size sizes[] = {{200, 150}, {640, 480}, {150, 110}, {150, 120}};
  const int left = 100, top = 100;
  const std::string id = fServer.MapWindow(left, top, sizes[0].width, sizes[0].height, 0xffffff);
  const ::Window window = std::stoul(id, nullptr, 16);
  fRunner.environment["XSCREENSAVER_WINDOW"] = id;
  ChooseAnOrangePicture();
  const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--root", "--size", "20", "--seed", "3"});
  const double area = 3.14159 * 400;
  for (size_t step = 0; step < std::size(sizes); ++step) {
    const Size size = sizes[step];
    SCOPED_TRACE("at " + std::to_string(size.width) + "x" + std::to_string(size.height));
    if (step > 0) {
      XResizeWindow(fServer.Connection(), window, unsigned(size.width), unsigned(size.height));
      XSync(fServer.Connection(), False);
    }
    // Black all over, but for one disc of the picture; white is the window's
    // own background. (A shot may fall between a present's erase and its
    // square: one of a few shows it whole.)
    DiscCheck disc;
    std::vector<uint32_t> shot;
    auto wholeDisc = [&](int tries) {
      return Eventually([&] {
        shot = fServer.Screenshot();
        disc = CheckDisc(shot, fServer.Width(), left, top, left + size.width - 1, top + size.height - 1,
                         [](int, int) { return 0xff8000u; }, 2);
        return std::fabs(disc.lit - area) <= 120 && disc.wrong == 0;
      }, tries);
    };
    ASSERT_TRUE(wholeDisc(100)) << disc.lit << " pixels lit, " << disc.wrong << " of them not the picture";
    // And it moves over all of the window: out of the part the last size
    // had, and never out of this one.
    const Size last = sizes[step > 0 ? step - 1 : 0];
    bool beyondTheLast = step == 0 || (size.width <= last.width && size.height <= last.height);
    for (int sample = 0; sample < 60 && !(beyondTheLast && sample >= 10); ++sample) {
      EXPECT_TRUE(wholeDisc(5)) << "sample " << sample << ": " << disc.lit << " pixels lit, " << disc.wrong
                                << " of them not the picture";
      for (int y = 0; y < size.height && !beyondTheLast; ++y)
        for (int x = y < last.height ? last.width : 0; x < size.width && !beyondTheLast; ++x)
          beyondTheLast = shot[size_t(top + y) * size_t(fServer.Width()) + size_t(left + x)] != 0;
      snooze(100000);
    }
    EXPECT_TRUE(beyondTheLast) << "the disc stays where the window was before";
  }
  EXPECT_EQ(kill(zulp, 0), 0) << "the same zulp";
  kill(zulp, SIGTERM);
  const ProgramResult result = Finish(zulp);
  EXPECT_EQ(result.signal, SIGTERM) << result.err;
  EXPECT_EQ(result.err, "");

  // Over runs at two sizes, --seconds still ends it as it ends one: with
  // status 0 and nothing said (nor, under the sanitizers, left behind).
  const pid_t timed = fRunner.Start(ZULP_PROGRAM, {"--root", "--seconds", "3"});
  snooze(1000000);
  XResizeWindow(fServer.Connection(), window, 300, 200);
  XSync(fServer.Connection(), False);
  const ProgramResult ended = fRunner.FinishWithin(timed, 20);
  EXPECT_EQ(ended.status, 0) << ended.err;
  EXPECT_EQ(ended.err, "");
}

TEST_F(X11Test, SigtermEndsItBySigtermWithTheSettingsIntact) {
  std::filesystem::create_directories(fRunner.SettingsFile().parent_path());
  const std::string block("\0\0\0\0\0\0\x45\x40", 8);  // 42.0
  std::ofstream(fRunner.SettingsFile(), std::ios::binary) << block;
  const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--window"});
  ASSERT_NE(WaitForWindow("Zulp"), 0u);
  snooze(300000);
  const bigtime_t sent = system_time();
  kill(zulp, SIGTERM);
  const ProgramResult result = Finish(zulp);
  const bigtime_t took = system_time() - sent;
  EXPECT_EQ(result.signal, SIGTERM) << result.err;
  // It ends promptly (the time itself is measured in bench/).
  EXPECT_LT(took, 5000000);
  EXPECT_EQ(ReadWholeFile(fRunner.SettingsFile()), block);
}

TEST(X11WindowLostTest, AWindowDestroyedUnderItEndsTheRunWithOneLine) {
  // The owner of the window zulp draws in destroys it mid-run: xscreensaver
  // does, and so does any program that hands out --window-id; any client
  // may destroy zulp's own windows too. A host ends its saver with a stop
  // signal and then destroys the window: that is no loss, whichever of the
  // two zulp hears of first.
  enum class Mode { WindowId, RootInSaverWindow, Window, Panel };
  enum class Owner { Destroys, DestroysThenSignals, SignalsThenDestroys };
  struct Case {
    const char* name;
    Mode mode;
    const char* without;  // an extension the server goes without
    Owner owner;
  };
  const Case cases[] = {
      {"--window-id", Mode::WindowId, nullptr, Owner::Destroys},
      {"--window-id without MIT-SHM", Mode::WindowId, "MIT-SHM", Owner::Destroys},
      {"--root in xscreensaver's window", Mode::RootInSaverWindow, nullptr, Owner::Destroys},
      {"--root without MIT-SHM", Mode::RootInSaverWindow, "MIT-SHM", Owner::Destroys},
      {"--window", Mode::Window, nullptr, Owner::Destroys},
      {"--config", Mode::Panel, nullptr, Owner::Destroys},
      {"--window-id, then SIGTERM", Mode::WindowId, nullptr, Owner::DestroysThenSignals},
      {"--root, then SIGTERM", Mode::RootInSaverWindow, nullptr, Owner::DestroysThenSignals},
      {"SIGTERM, then --window-id's window destroyed", Mode::WindowId, nullptr, Owner::SignalsThenDestroys},
      {"SIGTERM, then --root's window destroyed", Mode::RootInSaverWindow, nullptr, Owner::SignalsThenDestroys},
      {"SIGTERM, then --window's window destroyed", Mode::Window, nullptr, Owner::SignalsThenDestroys},
      {"SIGTERM, then --config's window destroyed", Mode::Panel, nullptr, Owner::SignalsThenDestroys},
  };
  for (const Case& c : cases) {
    XServer server;
    ASSERT_TRUE(server.Start(640, 480, 24, c.without)) << c.name;
    // The two come so close together that which zulp hears of first is a race: it is run a few times.
    const int runs = c.owner == Owner::SignalsThenDestroys ? 5 : 1;
    for (int run = 0; run < runs; ++run) {
      ProgramRunner runner;
      runner.environment["DISPLAY"] = server.Name();
      runner.environment["HOME"] = runner.Root().string();
      std::vector<std::string> arguments;
      ::Window window = 0;
      if (c.mode == Mode::WindowId || c.mode == Mode::RootInSaverWindow) {
        const std::string id = server.MapWindow(0, 0, 640, 480, 0x00ff00);
        window = std::stoul(id, nullptr, 16);
        if (c.mode == Mode::WindowId) {
          arguments = {"--window-id", id};
        } else {
          arguments = {"--root"};
          runner.environment["XSCREENSAVER_WINDOW"] = id;
        }
      } else {
        arguments = {c.mode == Mode::Window ? "--window" : "--config"};
      }
      arguments.insert(arguments.end(), {"--size", "30"});
      const pid_t zulp = runner.Start(ZULP_PROGRAM, arguments);
      if (window == 0) {
        const char* name = c.mode == Mode::Window ? "Zulp" : "Zulp settings";
        for (int attempt = 0; attempt < 500 && (window = server.FindWindow(name)) == 0; ++attempt) snooze(10000);
        ASSERT_NE(window, 0u) << c.name;
        snooze(500000);
      } else {
        // Drawing: the green window has turned black in its corner.
        bool drawing = false;
        for (int attempt = 0; attempt < 100 && !drawing; ++attempt) {
          drawing = server.Screenshot()[0] == 0;
          if (!drawing) snooze(100000);
        }
        EXPECT_TRUE(drawing) << c.name;
        snooze(200000);
      }
      if (c.owner == Owner::SignalsThenDestroys) kill(zulp, SIGTERM);
      XDestroyWindow(server.Connection(), window);
      XSync(server.Connection(), False);
      if (c.owner == Owner::DestroysThenSignals) kill(zulp, SIGTERM);
      const ProgramResult result = runner.FinishWithin(zulp, 20);
      ASSERT_NE(result.signal, SIGKILL) << c.name << ": still running long after its window went";
      if (c.owner == Owner::SignalsThenDestroys) {
        EXPECT_EQ(result.signal, SIGTERM) << c.name << ", run " << run << ": " << result.err;
        EXPECT_EQ(result.err, "") << c.name << ", run " << run;
        continue;
      }
      if (c.owner == Owner::DestroysThenSignals && result.signal == SIGTERM) continue;  // the signal came first
      EXPECT_EQ(result.status, 1) << c.name << ": " << result.err;
      // A sanitizer build may add its own report after zulp's line.
      const std::string said = std::string("zulp: the window it drew in was destroyed") +
                               (c.mode == Mode::Panel ? "; the panel closed\n" : "; saving stopped\n");
      EXPECT_EQ(result.err.substr(0, said.size()), said) << c.name;
    }
  }
}

TEST_F(X11Test, OtherDepthsShowTheDesktopToo) {
  for (const OtherDepth& c : kOtherDepths) {
    const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--window", "--size", "40", "--depth", c.depth});
    const ::Window window = WaitForWindow("Zulp");
    ASSERT_NE(window, 0u) << c.depth;
    const DiscCheck disc =
        WatchDisc(fServer, 128, 128, 1151, 895, XServer::DesktopColour, c.tolerance, 3.14159 * 1600, 300);
    EXPECT_NEAR(disc.lit, 3.14159 * 1600, 300) << "depth " << c.depth;
    EXPECT_LT(disc.wrong, disc.lit / 50 + 1) << "depth " << c.depth;
    fServer.SendKey(window, XK_Escape);
    EXPECT_EQ(Finish(zulp).status, 0) << "depth " << c.depth;
    snooze(200000);
  }
}

// Keys as a keyboard sends them: through the server's test extension, to the window given the input focus.
bool TypeKeys(const XServer& server, ::Window window, const std::string& keys) {
  return RunBounded("DISPLAY=" + server.Name() + " xdotool windowfocus --sync " + std::to_string(window) +
                    " key --delay 150 " + keys + " >/dev/null 2>&1");
}

TEST_F(X11Test, ThePreferencesWindowFollowsTheKeyboard) {
  const std::string thirty("\0\0\0\0\0\0\x3e\x40", 8), forty("\0\0\0\0\0\0\x44\x40", 8);
  struct Case {
    const char* name;
    std::string keys;           // after the focus has been seen on the slider
    std::string stored;         // what the settings file holds after
    bool cancelFocused = false; // the keys leave the focus on Cancel
    bool closedByTheWindowManager = false;  // after the keys, as a window manager's close button does
  };
  const Case cases[] = {
      // Tab to Cancel, where an arrow steps nothing; back with Shift+Tab; a page up; Esc leaves the file be.
      {"Esc", "Tab Right", thirty, true},
      {"Enter", "Page_Up Return", forty},
      {"closed", "Page_Up", forty, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::create_directories(fRunner.SettingsFile().parent_path());
    std::ofstream(fRunner.SettingsFile(), std::ios::binary) << thirty;
    const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--config"});
    const ::Window window = WaitForWindow("Zulp settings");
    ASSERT_NE(window, 0u);
    int left = 0, top = 0;
    ::Window child = 0;
    XTranslateCoordinates(fServer.Connection(), window, fServer.Root(), 0, 0, &left, &top, &child);
    // The keyboard's blue: in the panel, on the slider that has the focus; or on Cancel.
    auto focusMarks = [&](BRect area) {
      const std::vector<uint32_t> shot = fServer.Screenshot();
      int count = 0;
      for (int y = top + int(area.top); y <= top + int(area.bottom); ++y)
        for (int x = left + int(area.left); x <= left + int(area.right); ++x)
          count += shot[size_t(y) * size_t(fServer.Width()) + size_t(x)] == 0x0000e5u;
      return count;
    };
    const BRect preview = host::Preferences::kPreviewFrame.OffsetByCopy(float(left), float(top));
    auto watchPreview = [&](double radius, double allowed) {
      return WatchDisc(fServer, int(preview.left), int(preview.top), int(preview.right), int(preview.bottom),
                       [&](int x, int y) {
                         return XServer::DesktopColour(x - int(host::Preferences::kPreviewFrame.left),
                                                       y - int(host::Preferences::kPreviewFrame.top));
                       },
                       0, 3.14159 * radius * radius, allowed);
    };
    EXPECT_NEAR(watchPreview(30, 150).lit, 3.14159 * 900, 150) << "the stored radius";
    EXPECT_TRUE(Eventually([&] { return focusMarks(host::Preferences::kPanelFrame) > 10; }, 50))
        << "the slider shows the focus when the window opens, before any click";
    EXPECT_EQ(focusMarks(host::Preferences::kCancelFrame), 0);

    ASSERT_TRUE(TypeKeys(fServer, window, c.keys));
    if (c.cancelFocused) {
      EXPECT_TRUE(Eventually([&] { return focusMarks(host::Preferences::kCancelFrame) > 10; }, 50)) << "Tab took it on";
      EXPECT_EQ(focusMarks(host::Preferences::kPanelFrame), 0) << "and the slider shows it no more";
      EXPECT_NEAR(watchPreview(30, 150).lit, 3.14159 * 900, 150) << "an arrow on Cancel steps no slider";
      // Back to the slider, a step the preview follows, then Esc.
      ASSERT_TRUE(TypeKeys(fServer, window, "shift+Tab Page_Up"));
      EXPECT_NEAR(watchPreview(40, 250).lit, 3.14159 * 1600, 250) << "the preview follows the step";
      ASSERT_TRUE(TypeKeys(fServer, window, "Escape"));
    }
    if (c.closedByTheWindowManager) {
      EXPECT_NEAR(watchPreview(40, 250).lit, 3.14159 * 1600, 250) << "the preview follows the step";
      fServer.SendClose(window);
    }
    const ProgramResult result = fRunner.FinishWithin(zulp, 10);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(ReadWholeFile(fRunner.SettingsFile()), c.stored);
  }
}

TEST_F(X11Test, AWindowUnmappedUnderItDrawsNoFrameTillItIsMappedAndStillEndsWhenClosed) {
  // As a window manager iconifies a window, or leaves its workspace for another.
  const std::string animator = "Zulp animator";
  const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--window", "--size", "60", "--seed", "2"});
  const ::Window window = WaitForWindow("Zulp");
  ASSERT_NE(window, 0u);
  ASSERT_TRUE(SwitchesOn(zulp, animator)) << "a mapped window is drawn into";
  XUnmapWindow(fServer.Connection(), window);
  XSync(fServer.Connection(), False);
  EXPECT_TRUE(StaysStill(zulp, animator)) << "the module's thread is held while its window is unmapped";
  XMapWindow(fServer.Connection(), window);
  XSync(fServer.Connection(), False);
  EXPECT_TRUE(SwitchesOn(zulp, animator)) << "frames go on once it is mapped again";
  const DiscCheck disc = WatchDisc(fServer, 128, 128, 1151, 895, XServer::DesktopColour, 0, 3.14159 * 3600, 400);
  EXPECT_NEAR(disc.lit, 3.14159 * 3600, 400) << "the disc shows again";
  EXPECT_EQ(disc.wrong, 0);
  // Closed while it is held: the end that waits for the module's thread.
  XUnmapWindow(fServer.Connection(), window);
  XSync(fServer.Connection(), False);
  EXPECT_GE(SwitchesOnceStill(zulp, animator), 0);
  fServer.SendClose(window);
  const ProgramResult result = fRunner.FinishWithin(zulp, 5);
  EXPECT_EQ(result.status, 0) << "a held thread still lets the saver end: " << result.err;
  EXPECT_EQ(result.err, "");
}

TEST_F(X11Test, AWindowNothingOfWhichShowsDrawsNoFrameTillSomeOfItDoes) {
  // i3 takes down only its frame around a window on a workspace not shown;
  // a host's dialog iconified is taken down, not the preview window in it;
  // a screen locker covers the saver whole. A window over part of it leaves
  // the rest to be seen. The test is the window manager here, and the host.
  struct Case {
    const char* name;
    bool host;     // zulp in a window of the test's, else in its own
    bool inFrame;  // that window inside one the test takes down, else covered whole
  };
  const Case cases[] = {
      {"its own window, in a window manager's frame taken down", false, true},
      {"a host's window, in a dialog taken down", true, true},
      {"its own window, covered whole", false, false},
      {"a host's window, covered whole", true, false},
  };
  const std::string animator = "Zulp animator";
  ::Display* x = fServer.Connection();
  for (const Case& c : cases) {
    const ::Window outer =
        c.inFrame ? XCreateSimpleWindow(x, fServer.Root(), 50, 50, 1100, 850, 0, 0, 0x808080) : fServer.Root();
    if (c.inFrame) XMapWindow(x, outer);
    XSync(x, False);
    pid_t zulp = 0;
    if (c.host) {
      const ::Window preview = XCreateSimpleWindow(x, outer, 20, 20, 640, 480, 0, 0, 0);
      XMapWindow(x, preview);
      XSync(x, False);
      zulp = fRunner.Start(ZULP_PROGRAM, {"--window-id", std::to_string(preview), "--size", "40"});
    } else {
      zulp = fRunner.Start(ZULP_PROGRAM, {"--window", "--size", "40"});
      const ::Window window = WaitForWindow("Zulp");
      ASSERT_NE(window, 0u) << c.name;
      if (c.inFrame) XReparentWindow(x, window, outer, 10, 20);
      XSync(x, False);
    }
    ASSERT_TRUE(SwitchesOn(zulp, animator)) << c.name << ": drawing, all of it shown";
    const ::Window part = XCreateSimpleWindow(x, fServer.Root(), 300, 300, 200, 200, 0, 0, 0x00ff00);
    XMapRaised(x, part);
    XSync(x, False);
    snooze(300000);
    EXPECT_TRUE(SwitchesOn(zulp, animator)) << c.name << ": drawing, part of it covered";
    const ::Window cover = XCreateSimpleWindow(x, fServer.Root(), 0, 0, 1280, 1024, 0, 0, 0x0000ff);
    if (c.inFrame) {
      XUnmapWindow(x, outer);
    } else {
      XMapRaised(x, cover);
    }
    XSync(x, False);
    EXPECT_TRUE(StaysStill(zulp, animator)) << c.name << ": the module's thread is held while nothing of it shows";
    XUnmapWindow(x, cover);
    if (c.inFrame) XMapWindow(x, outer);
    XSync(x, False);
    EXPECT_TRUE(SwitchesOn(zulp, animator)) << c.name << ": frames go on once some of it shows again";
    kill(zulp, SIGTERM);
    EXPECT_EQ(fRunner.FinishWithin(zulp, 10).signal, SIGTERM) << c.name;
    XDestroyWindow(x, part);
    XDestroyWindow(x, cover);
    if (c.inFrame) XDestroyWindow(x, outer);
    XSync(x, False);
  }
}

TEST_F(X11Test, AHostsWindowNotYetShownWhenItStartsDrawsNoFrameTillItIs) {
  // A host may start the saver first and show its window after: the window
  // itself, or the dialog that holds it, is mapped later.
  const std::string animator = "Zulp animator";
  ::Display* x = fServer.Connection();
  for (const bool inDialog : {false, true}) {
    const char* const what = inDialog ? "in a dialog not yet shown" : "not yet mapped";
    const ::Window dialog = XCreateSimpleWindow(x, fServer.Root(), 50, 50, 800, 600, 0, 0, 0x808080);
    if (!inDialog) XMapWindow(x, dialog);
    const ::Window preview = XCreateSimpleWindow(x, dialog, 20, 20, 640, 480, 0, 0, 0);
    if (inDialog) XMapWindow(x, preview);
    XSync(x, False);
    const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--window-id", std::to_string(preview), "--size", "40"});
    EXPECT_TRUE(StaysStill(zulp, animator)) << what << ": the module's thread is held till it shows";
    XMapWindow(x, inDialog ? dialog : preview);
    XSync(x, False);
    EXPECT_TRUE(SwitchesOn(zulp, animator)) << what << ": frames begin once it shows";
    const DiscCheck disc = WatchDisc(fServer, 70, 70, 709, 549, XServer::DesktopColour, 0, 3.14159 * 1600, 250);
    EXPECT_NEAR(disc.lit, 3.14159 * 1600, 250) << what << ": the disc shows";
    kill(zulp, SIGTERM);
    EXPECT_EQ(fRunner.FinishWithin(zulp, 10).signal, SIGTERM) << what;
    XDestroyWindow(x, dialog);
    XSync(x, False);
  }
}

TEST_F(X11Test, TheWindowsAreNamedForWindowManagersAndTaskBars) {
  for (const auto& [mode, title] : {std::pair{"--window", "Zulp"}, std::pair{"--config", "Zulp settings"}}) {
    const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {mode});
    const ::Window window = WaitForWindow(title);
    ASSERT_NE(window, 0u) << mode;
    XClassHint hint{};
    ASSERT_NE(XGetClassHint(fServer.Connection(), window, &hint), 0) << mode << ": no WM_CLASS";
    EXPECT_STREQ(hint.res_name, "zulp") << mode;
    EXPECT_STREQ(hint.res_class, "Zulp") << mode;
    XFree(hint.res_name);
    XFree(hint.res_class);
    // Of one size, which a window manager is not to change.
    XWindowAttributes attributes{};
    ASSERT_TRUE(fServer.Attributes(window, attributes)) << mode;
    XSizeHints hints{};
    long supplied = 0;
    ASSERT_NE(XGetWMNormalHints(fServer.Connection(), window, &hints, &supplied), 0) << mode << ": no WM_NORMAL_HINTS";
    EXPECT_EQ(hints.flags & (PMinSize | PMaxSize), PMinSize | PMaxSize) << mode;
    EXPECT_EQ(std::tuple(hints.min_width, hints.min_height), std::tuple(attributes.width, attributes.height)) << mode;
    EXPECT_EQ(std::tuple(hints.max_width, hints.max_height), std::tuple(attributes.width, attributes.height)) << mode;
    kill(zulp, SIGTERM);
    EXPECT_EQ(fRunner.FinishWithin(zulp, 10).signal, SIGTERM) << mode;
  }
}

TEST_F(X11Test, ConfigPanelInAWindowSavesTheSliderOnClose) {
  const pid_t zulp = fRunner.Start(ZULP_PROGRAM, {"--config"});
  const ::Window window = WaitForWindow("Zulp settings");
  ASSERT_NE(window, 0u);
  snooze(300000);
  // The slider has the focus after a press on it; End takes it to 100.
  XEvent press{};
  press.xbutton.type = ButtonPress;
  press.xbutton.display = fServer.Connection();
  press.xbutton.window = window;
  press.xbutton.button = Button1;
  press.xbutton.same_screen = True;
  press.xbutton.x = 200;
  press.xbutton.y = 90;
  XSendEvent(fServer.Connection(), window, True, ButtonPressMask, &press);
  press.xbutton.type = ButtonRelease;
  XSendEvent(fServer.Connection(), window, True, ButtonReleaseMask, &press);
  fServer.SendKey(window, XK_End);
  snooze(200000);
  // The click and the key redrew the slider, and the title and the credit line above it are still there.
  XWindowAttributes attributes{};
  XGetWindowAttributes(fServer.Connection(), window, &attributes);
  int left = 0, top = 0;
  ::Window child = 0;
  XTranslateCoordinates(fServer.Connection(), window, fServer.Root(), 0, 0, &left, &top, &child);
  const std::vector<uint32_t> shot = fServer.Screenshot();
  auto dark = [&](int x0, int y0, int x1, int y1) {
    int count = 0;
    for (int y = top + y0; y <= top + y1; ++y)
      for (int x = left + x0; x <= left + x1; ++x) {
        const uint32_t p = shot[size_t(y) * size_t(fServer.Width()) + size_t(x)];
        count += int(p >> 16) + int(p >> 8 & 255) + int(p & 255) < 200;
      }
    return count;
  };
  EXPECT_GT(dark(15, 15, 80, 24), 40) << "the bold title";
  EXPECT_GT(dark(5, 28, 390, 44), 100) << "the credit line";
  // The key let go of the slider: the preview beside the panel saves again at the new size, 100,
  // over the desktop as it lay under the window.
  const BRect preview = host::Preferences::kPreviewFrame.OffsetByCopy(float(left), float(top));
  const DiscCheck disc = WatchDisc(fServer, int(preview.left), int(preview.top), int(preview.right), int(preview.bottom),
                                   [&](int x, int y) {
                                     return XServer::DesktopColour(x - int(host::Preferences::kPreviewFrame.left),
                                                                   y - int(host::Preferences::kPreviewFrame.top));
                                   },
                                   0, 3.14159 * 10000, 1200);
  EXPECT_NEAR(disc.lit, 3.14159 * 10000, 1200) << "a disc of the slider's new radius";
  EXPECT_EQ(disc.wrong, 0);
  fServer.SendKey(window, XK_q);
  const ProgramResult result = Finish(zulp);
  EXPECT_EQ(result.status, 0) << result.err;
  const std::string hundred("\0\0\0\0\0\0\x59\x40", 8);  // 100.0
  EXPECT_EQ(ReadWholeFile(fRunner.SettingsFile()), hundred);
}

}  // namespace
