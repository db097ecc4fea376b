#include "Window.h"

#include "Bitmap.h"
#include "Button.h"
#include "Eventually.h"
#include "OS.h"
#include "PacedDisplay.h"
#include "PageFaults.h"
#include "Slider.h"
#include "TestSupport.h"
#include "View.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <mutex>
#include <vector>
#include <thread>

namespace {

using testing_support::PixelAt;

class WindowTest : public testing_support::HeadlessFixture {};

// A grey panel over the whole window, following its size: what lies below
// the views a test puts on it.
BView* AddGreyPanel(BWindow& window) {
  auto* panel = new BView(window.Bounds(), "panel", B_FOLLOW_ALL, B_WILL_DRAW);
  panel->SetViewColor(216, 216, 216);
  window.AddChild(panel);
  return panel;
}

TEST_F(WindowTest, LockFailsOnceTheWindowQuits) {
  auto* window = new BWindow(BRect(0, 0, 99, 99), "w");
  window->Show();
  ASSERT_TRUE(window->Lock());
  std::atomic<int> waiterResult{-1};
  std::thread waiter([&] { waiterResult = window->Lock() ? 1 : 0; });
  snooze(10000);
  window->Quit();  // wakes the waiter, which gets no lock
  waiter.join();
  EXPECT_EQ(waiterResult, 0);
  window->Unlock();
  EXPECT_FALSE(window->Lock());
  delete window;
}

TEST_F(WindowTest, RepaintingAnAreaRedrawsEveryViewInItAndNothingOutside) {
  // A grey panel with a red title strip, a green credit strip and a blue
  // control; the area invalidated crosses the panel, the credit and the control.
  BWindow window(BRect(0, 0, 99, 79), "w");
  BView* const panel = AddGreyPanel(window);
  struct Strip {
    BRect frame;
    rgb_color colour;
  };
  const Strip strips[] = {{BRect(10, 5, 89, 14), {255, 0, 0, 255}},
                          {BRect(10, 20, 89, 29), {0, 255, 0, 255}},
                          {BRect(10, 40, 89, 59), {0, 0, 255, 255}}};
  for (const Strip& strip : strips) {
    auto* view = new BView(strip.frame, "strip", B_FOLLOW_NONE, B_WILL_DRAW);
    view->SetViewColor(strip.colour);
    panel->AddChild(view);
  }
  ASSERT_TRUE(window.Lock());
  window.UpdateIfNeeded();
  const auto expected = [&](int32 x, int32 y) {
    for (const Strip& strip : strips) {
      if (strip.frame.Contains(BPoint(float(x), float(y)))) {
        return uint32(strip.colour.red) << 16 | uint32(strip.colour.green) << 8 | strip.colour.blue;
      }
    }
    return 0xd8d8d8u;
  };
  // Something drawn outside any Draw hook, away from the area: it must survive.
  panel->SetHighColor(0, 0, 0);
  panel->FillRect(BRect(2, 70, 5, 73));

  panel->Invalidate(BRect(30, 25, 60, 45));
  window.UpdateIfNeeded();
  for (int32 y = 0; y < 80; ++y)
    for (int32 x = 0; x < 100; ++x) {
      const uint32 want = x >= 2 && x <= 5 && y >= 70 && y <= 73 ? 0u : expected(x, y);
      ASSERT_EQ(PixelAt(window.BackingStore(), x, y) & 0xffffff, want) << x << "," << y;
    }
  window.Unlock();
}

TEST_F(WindowTest, SyncPresentsWhatTheFrameChangedToADisplayTakingEveryFrame) {
  BWindow window(BRect(0, 0, 63, 47), "w");
  auto* view = new BView(window.Bounds(), "v", B_FOLLOW_ALL, 0);
  view->SetViewColor(B_TRANSPARENT_COLOR);
  window.AddChild(view);
  window.Show();

  int frames = 0;
  window.SetFrameObserver([&](const render::Surface& frame) {
    ++frames;
    EXPECT_EQ(frame.bits, window.BackingStore().bits);
  });

  ASSERT_TRUE(window.Lock());
  window.UpdateIfNeeded();
  view->SetHighColor(255, 0, 0);
  view->FillRect(BRect(10, 10, 19, 14));
  view->FillRect(BRect(30, 20, 31, 21));
  view->Sync();
  window.Unlock();

  EXPECT_EQ(frames, 1);
  auto* shown = dynamic_cast<display::HeadlessWindow*>(window.DisplaySide());
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(PixelAt(shown->Presented(), 12, 12), 0xffff0000u);
  EXPECT_EQ(PixelAt(shown->Presented(), 31, 21), 0xffff0000u);
  EXPECT_EQ(PixelAt(shown->Presented(), 25, 12), PixelAt(window.BackingStore(), 25, 12));

  // The next frame presents only what it changed: a pixel set behind the
  // views' backs stays unshown, and the last frame's boxes are not sent again.
  ASSERT_TRUE(window.Lock());
  const uint32 before = PixelAt(shown->Presented(), 50, 40);
  *reinterpret_cast<uint32*>(window.BackingStore().Row(40) + 50 * 4) = 0xff00ff00u;
  *reinterpret_cast<uint32*>(window.BackingStore().Row(12) + 12 * 4) = 0xff0000ffu;
  view->FillRect(BRect(40, 5, 43, 8));
  view->Sync();
  window.Unlock();
  EXPECT_EQ(frames, 2);
  EXPECT_EQ(PixelAt(shown->Presented(), 41, 6), 0xffff0000u);
  EXPECT_EQ(PixelAt(shown->Presented(), 50, 40), before);
  EXPECT_EQ(PixelAt(shown->Presented(), 12, 12), 0xffff0000u);
}

// A shown 64 x 48 window with one transparent view, on a paced display, once
// its first present (of the whole window) is done.
struct PacedScene {
  explicit PacedScene(bool fills) : paced(Installed(fills)), window(BRect(0, 0, 63, 47), "w") {
    view = new BView(window.Bounds(), "v", B_FOLLOW_ALL, 0);
    view->SetViewColor(B_TRANSPARENT_COLOR);
    window.AddChild(view);
    window.Show();
    // The first present, of the whole window.
    for (int waited = 0; waited < 500 && Shown().Presents() == 0; ++waited) snooze(1000);
  }
  static std::shared_ptr<PacedDisplay> Installed(bool fills) {
    auto display = std::make_shared<PacedDisplay>(fills);
    display::Install(display);
    return display;
  }
  [[nodiscard]] PacedDisplay::Window& Shown() const { return *paced->last; }

  std::shared_ptr<PacedDisplay> paced;
  BWindow window;
  BView* view = nullptr;
};

// Whether what a paced window shows is its backing store, pixel for pixel.
::testing::AssertionResult ShowsTheBackingStore(BWindow& window, PacedDisplay::Window& shown) {
  if (!window.Lock()) return ::testing::AssertionFailure() << "no lock";
  std::lock_guard guard(shown.lock);
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  for (int32 y = 0; y < 48 && result; ++y) {
    for (int32 x = 0; x < 64 && result; ++x) {
      if (shown.shown[size_t(y) * 64 + size_t(x)] != PixelAt(window.BackingStore(), x, y)) {
        result = ::testing::AssertionFailure() << "the screen differs at " << x << ", " << y;
      }
    }
  }
  window.Unlock();
  return result;
}

TEST_F(WindowTest, AtTheScreensPaceABurstOfFramesIsPresentedOnceAndTheLastFrameAlways) {
  auto paced = std::make_shared<PacedDisplay>();
  display::Install(paced);
  // Declared before the guard below, so the window (and its thread) goes after the guard is released.
  BWindow window(BRect(0, 0, 63, 47), "w");
  auto* view = new BView(window.Bounds(), "v", B_FOLLOW_ALL, 0);
  view->SetViewColor(B_TRANSPARENT_COLOR);
  window.AddChild(view);
  int frames = 0;
  window.SetFrameObserver([&](const render::Surface&) { ++frames; });
  window.Show();
  snooze(100000);  // the first present, of the whole window, and a quiet interval after it
  PacedDisplay::Window& shown = *paced->last;
  auto presents = [&] { return shown.Presents(); };
  const int before = presents();

  // A frame after a quiet interval goes to the screen at once, from the drawing thread.
  ASSERT_TRUE(window.Lock());
  view->SetHighColor(0, 90, 0);
  view->FillRect(BRect(30, 30, 35, 35));
  view->Sync();
  EXPECT_EQ(presents(), before + 1) << "presented within Sync";
  // Five frames within the interval that follows: they go to the screen together.
  const BRect boxes[] = {BRect(1, 1, 4, 4), BRect(10, 2, 12, 9), BRect(20, 20, 29, 21), BRect(40, 5, 41, 40),
                         BRect(2, 30, 8, 33)};
  for (size_t i = 0; i < std::size(boxes); ++i) {
    view->SetHighColor(uint8(40 * i + 40), 0, 200);
    view->FillRect(boxes[i]);
    view->Sync();
  }
  window.Unlock();
  EXPECT_EQ(presents(), before + 1) << "none of the five before the interval is over";
  snooze(150000);
  EXPECT_EQ(frames, 6) << "every frame is a frame for the host";
  EXPECT_EQ(presents(), before + 2) << "the burst went in one present";
  {
    std::lock_guard guard(shown.lock);
    for (const BRect& box : boxes) {
      EXPECT_TRUE(shown.sent.Contains(BPoint(box.left, box.top)) && shown.sent.Contains(BPoint(box.right, box.bottom)));
    }
  }
  EXPECT_TRUE(ShowsTheBackingStore(window, shown));

  // Two frames: the first goes at once; the last, with nothing after it, still reaches the screen.
  ASSERT_TRUE(window.Lock());
  view->SetHighColor(0, 0, 255);
  view->FillRect(BRect(50, 2, 55, 7));
  view->Sync();
  view->SetHighColor(255, 255, 0);
  view->FillRect(BRect(50, 40, 55, 45));
  view->Sync();
  window.Unlock();
  snooze(150000);
  EXPECT_EQ(presents(), before + 4);
  EXPECT_TRUE(ShowsTheBackingStore(window, shown));
  std::lock_guard guard(shown.lock);
  EXPECT_EQ(shown.shown[size_t(42) * 64 + 52], 0xffffff00u);
}

// A saver's start: the window shows black (its view's colour, a fill) and
// the first picture comes a frame later. That picture is not held back an
// interval behind the black; the pace starts with it.
TEST_F(WindowTest, TheFirstPixelsAfterTheBlackAreNotHeldBack) {
  auto paced = std::make_shared<PacedDisplay>(true);
  display::Install(paced);
  BWindow window(BRect(0, 0, 63, 47), "w");
  auto* view = new BView(window.Bounds(), "v", B_FOLLOW_ALL, B_WILL_DRAW);
  view->SetViewColor(0, 0, 0, 0);
  window.AddChild(view);
  window.Show();
  PacedDisplay::Window& shown = *paced->last;
  for (int waited = 0; waited < 500 && shown.Presents() == 0; ++waited) snooze(1000);
  ASSERT_EQ(shown.Presents(), 1);
  {
    std::lock_guard guard(shown.lock);
    EXPECT_TRUE(shown.filled.Frame() == BRect(0, 0, 63, 47) && shown.filled.CountRects() == 1) << "the black went as a fill";
    EXPECT_EQ(shown.sent.CountRects(), 0) << "and as no pixels";
  }
  ASSERT_TRUE(window.Lock());
  view->SetHighColor(200, 100, 0);
  view->FillEllipse(BRect(10, 10, 29, 29));
  view->Sync();
  EXPECT_EQ(shown.Presents(), 2) << "the first picture goes at once, an interval or not";
  view->FillEllipse(BRect(12, 10, 31, 29));
  view->Sync();
  EXPECT_EQ(shown.Presents(), 2) << "from it on, the screen's pace";
  window.Unlock();
  snooze(100000);
  EXPECT_EQ(shown.Presents(), 3);
  EXPECT_TRUE(ShowsTheBackingStore(window, shown));
}

// A fresh backing store is all zero: black fills of it need not be painted,
// but they are still fills the display is told of; once something else is
// drawn, black is painted again wherever it is filled.
TEST_F(WindowTest, BlackFillsOfAFreshStoreAreToldAndLaterOnesArePainted) {
  PacedScene scene(true);
  PacedDisplay::Window& shown = scene.Shown();
  BView* view = scene.view;
  auto fill = [&](BRect rect, rgb_color colour) {
    ASSERT_TRUE(scene.window.Lock());
    view->SetHighColor(colour);
    view->FillRect(rect);
    view->Sync();
    scene.window.Unlock();
    snooze(80000);  // an interval, and the half after it that the window's own present may wait
  };
  fill(BRect(0, 0, 63, 47), make_color(0, 0, 0, 0));
  {
    std::lock_guard guard(shown.lock);
    EXPECT_TRUE(shown.filled.Frame() == BRect(0, 0, 63, 47) && shown.filled.CountRects() == 1);
    EXPECT_EQ(shown.fillValue, 0u);
  }
  // A coloured fill, then black over part of it, then a bitmap, then black over that.
  fill(BRect(10, 10, 29, 29), make_color(0, 200, 0));
  fill(BRect(15, 15, 20, 20), make_color(0, 0, 0, 0));
  ASSERT_TRUE(scene.window.Lock());
  EXPECT_EQ(PixelAt(scene.window.BackingStore(), 17, 17), 0u) << "black painted over green";
  EXPECT_EQ(PixelAt(scene.window.BackingStore(), 12, 12) & 0xffffff, 0x00c800u);
  BBitmap picture(BRect(0, 0, 9, 9), B_RGB32);
  std::fill_n(static_cast<uint32*>(picture.Bits()), size_t(picture.BitsLength()) / 4, 0xff3060a0u);
  view->DrawBitmap(&picture, BPoint(40, 30));
  view->Sync();
  scene.window.Unlock();
  fill(BRect(42, 32, 45, 35), make_color(0, 0, 0, 0));
  ASSERT_TRUE(scene.window.Lock());
  EXPECT_EQ(PixelAt(scene.window.BackingStore(), 43, 33), 0u) << "black painted over the bitmap";
  EXPECT_EQ(PixelAt(scene.window.BackingStore(), 41, 31), 0xff3060a0u);
  scene.window.Unlock();
  snooze(60000);
  EXPECT_TRUE(ShowsTheBackingStore(scene.window, shown));
}

TEST_F(WindowTest, ADisplayThatIsNotReadyGetsNothingUntilItIsThenTheUnionOfTheChanges) {
  PacedScene scene(false);
  PacedDisplay::Window& shown = scene.Shown();
  const int before = shown.Presents();
  shown.ready = false;  // the display has not shown the last frame yet
  const BRect boxes[] = {BRect(1, 1, 4, 4), BRect(30, 20, 39, 29), BRect(50, 40, 60, 45)};
  for (size_t i = 0; i < std::size(boxes); ++i) {
    ASSERT_TRUE(scene.window.Lock());
    scene.view->SetHighColor(uint8(60 * i + 60), 10, 10);
    scene.view->FillRect(boxes[i]);
    scene.view->Sync();
    scene.window.Unlock();
    snooze(40000);  // more than an interval: each frame would be due
  }
  snooze(100000);
  EXPECT_EQ(shown.Presents(), before) << "nothing is presented to a display that is not ready";
  shown.ready = true;
  // The window's own thread looks again, and sends what waited.
  for (int waited = 0; waited < 100 && shown.Presents() == before; ++waited) snooze(5000);
  EXPECT_EQ(shown.Presents(), before + 1) << "what waited goes in one present";
  {
    std::lock_guard guard(shown.lock);
    EXPECT_EQ(shown.presentsWhileBusy, 0);
    for (const BRect& box : boxes) EXPECT_TRUE(shown.sent.Contains(box.LeftTop()) && shown.sent.Contains(box.RightBottom()));
  }
  EXPECT_TRUE(ShowsTheBackingStore(scene.window, shown));
}

// A saver's thread drawing a frame every 4 ms, as the module's does: each
// frame under the window's lock, the wait outside it.
class DrawingThread {
 public:
  explicit DrawingThread(PacedScene& scene)
      : fThread([this, &scene] {
          for (int32 n = 0; !fStop; ++n) {
            if (!scene.window.Lock()) break;
            scene.view->SetHighColor(uint8(n), 0, 200);
            scene.view->FillRect(BRect(n % 60, 5, n % 60 + 3, 8));
            scene.view->Sync();
            scene.window.Unlock();
            ++fFrames;
            snooze(4000);
          }
        }) {}
  ~DrawingThread() {
    fStop = true;
    fThread.join();
  }
  [[nodiscard]] int32 Frames() const { return fFrames; }
  // Whether it draws on: another frame within a second.
  [[nodiscard]] bool Draws() const {
    const int32 before = fFrames;
    return Eventually([&] { return fFrames > before; }, 10);
  }

 private:
  std::atomic<bool> fStop{false};
  std::atomic<int32> fFrames{0};
  std::thread fThread;
};

TEST_F(WindowTest, WhileNothingIsSeenTheDrawingThreadWaitsUntilAFrameCanBeSeenOrTheHoldEnds) {
  PacedScene scene(false);
  PacedDisplay::Window& shown = scene.Shown();
  // The window's thread holds the lock, and the drawing thread waits for it.
  auto held = [&] { return scene.window.LockingThread() == scene.window.Thread(); };
  display::InputEvent nudge;  // an event of the display's: the window's thread has a round
  nudge.kind = display::InputEvent::Kind::MouseMoved;
  {
    // Not asked to hold: a window whose output is off is drawn into as ever.
    DrawingThread drawing(scene);
    shown.unseen = true;
    snooze(50000);
    EXPECT_TRUE(drawing.Draws());
    EXPECT_FALSE(held());
    shown.unseen = false;
  }
  scene.window.HoldDrawingWhileUnseen(true);
  DrawingThread drawing(scene);
  EXPECT_TRUE(drawing.Draws()) << "a window that is seen is drawn into";

  shown.unseen = true;
  ASSERT_TRUE(Eventually(held, 10)) << "the first frame that nobody sees has the window's thread keep the lock";
  const int32 stopped = drawing.Frames();
  scene.window.InjectInput(nudge);
  snooze(100000);
  EXPECT_EQ(drawing.Frames(), stopped) << "no frame is drawn while nothing is seen, rounds of events or not";
  EXPECT_TRUE(held());

  shown.unseen = false;
  scene.window.InjectInput(nudge);  // as the event that tells of a frame shown
  EXPECT_TRUE(drawing.Draws()) << "frames go on once one is seen";
  EXPECT_FALSE(held());

  shown.unseen = true;
  ASSERT_TRUE(Eventually(held, 10)) << "and stop again";
  scene.window.HoldDrawingWhileUnseen(false);
  EXPECT_TRUE(drawing.Draws()) << "an end to the hold lets the thread go, unseen or not";
  EXPECT_FALSE(held());
  scene.window.Quit();  // a thread still held gives up, so that it can be joined
}

TEST_F(WindowTest, SolidFillsGoAsFillsAndWhatIsDrawnOverThemOrBesideThemAsPixels) {
  PacedScene scene(true);
  BView* view = scene.view;
  PacedDisplay::Window& shown = scene.Shown();
  BBitmap picture(BRect(0, 0, 9, 9), B_RGB32);
  for (int32 i = 0; i < 100; ++i) static_cast<uint32*>(picture.Bits())[i] = 0xff102030u + uint32(i);
  // Each frame comes after a quiet interval, so it is presented within its Sync.
  auto frame = [&](const std::function<void()>& draw) {
    snooze(100000);
    ASSERT_TRUE(scene.window.Lock());
    draw();
    view->Sync();
    scene.window.Unlock();
    EXPECT_TRUE(ShowsTheBackingStore(scene.window, shown));
  };

  frame([&] {
    view->SetHighColor(0, 0, 0, 0);
    view->FillRect(BRect(0, 0, 39, 19));       // a black band ...
    view->DrawBitmap(&picture, BPoint(5, 5));  // ... with a picture over part of it
    view->FillRect(BRect(8, 8, 9, 9));         // and a black square over part of the picture
  });
  {
    std::lock_guard guard(shown.lock);
    EXPECT_EQ(shown.fillValue, 0u);
    EXPECT_TRUE(shown.filled.Contains(BPoint(0, 0)) && shown.filled.Contains(BPoint(39, 19)));
    EXPECT_TRUE(shown.filled.Contains(BPoint(8, 8)) && shown.filled.Contains(BPoint(9, 9)));
    EXPECT_FALSE(shown.filled.Contains(BPoint(6, 6))) << "drawn over the fill";
    EXPECT_TRUE(shown.sent.Contains(BPoint(6, 6)) && shown.sent.Contains(BPoint(14, 14)));
    EXPECT_FALSE(shown.sent.Contains(BPoint(8, 8))) << "filled over the picture";
  }

  frame([&] {
    view->FillRect(BRect(45, 0, 50, 5));  // black again ...
    view->SetHighColor(200, 0, 0);
    view->FillRect(BRect(0, 30, 9, 39));  // ... then another colour, and a mixed pattern
    view->FillRect(BRect(20, 30, 29, 39), B_MIXED_COLORS);
  });
  {
    std::lock_guard guard(shown.lock);
    // One fill value a present: the last; the black, no longer it, went as pixels, like the pattern.
    EXPECT_EQ(shown.fillValue, 0xffc80000u);
    EXPECT_TRUE(shown.filled.Contains(BPoint(0, 30)) && shown.filled.Contains(BPoint(9, 39)));
    EXPECT_FALSE(shown.filled.Intersects(BRect(45, 0, 50, 5)));
    EXPECT_TRUE(shown.sent.Contains(BPoint(45, 0)) && shown.sent.Contains(BPoint(25, 35)));
    EXPECT_FALSE(shown.sent.Intersects(BRect(0, 30, 9, 39))) << "fills and pixels never overlap";
  }

  // A picture that a fill then covers entirely goes as the fill alone.
  frame([&] {
    view->DrawBitmap(&picture, BPoint(50, 30));
    view->SetHighColor(0, 0, 0, 0);
    view->FillRect(BRect(45, 25, 63, 47));
  });
  {
    std::lock_guard guard(shown.lock);
    EXPECT_EQ(shown.fillValue, 0u);
    EXPECT_TRUE(shown.filled.Contains(BPoint(45, 25)) && shown.filled.Contains(BPoint(63, 47)));
    EXPECT_FALSE(shown.sent.Intersects(BRect(45, 25, 63, 47)));
  }

  // A moving picture: the strip it left is a small fill close beside it,
  // and goes with its pixels.
  frame([&] { view->DrawBitmap(&picture, BPoint(20, 8)); });
  int fillPresents = 0;
  {
    std::lock_guard guard(shown.lock);
    fillPresents = shown.fillPresents;
  }
  frame([&] {
    view->FillRect(BRect(20, 8, 21, 17));
    view->DrawBitmap(&picture, BPoint(22, 8));
  });
  std::lock_guard guard(shown.lock);
  EXPECT_EQ(shown.fillPresents, fillPresents) << "no fill of its own";
  EXPECT_TRUE(shown.sent.Contains(BPoint(20, 8)) && shown.sent.Contains(BPoint(31, 17)));
  EXPECT_FALSE(shown.sent.Intersects(BRect(0, 0, 63, 6)));
}

TEST_F(WindowTest, BackingStoreIsInTheScreensColourSpace) {
  for (const color_space space : testing_support::kDrawnSpaces) {
    InstallScreen(320, 200, space);
    BWindow window(BRect(0, 0, 31, 31), "w");
    ASSERT_EQ(window.InitCheck(), B_OK);
    EXPECT_EQ(window.BackingStore().space, space);
  }
}

TEST_F(WindowTest, ABackingStoreOfItsOwnIsInMemoryBeforeDrawingReachesIt) {
  if (!KernelMapsPagesInAhead()) GTEST_SKIP() << "no MADV_POPULATE_WRITE in this kernel";
  // The headless display lends no image: the window makes its own store,
  // which nothing has touched yet (not shown, nothing drawn).
  InstallScreen(1024, 768, B_RGB32);
  BWindow window(BRect(0, 0, 1023, 767), "w");
  ASSERT_EQ(window.InitCheck(), B_OK);
  const render::Surface store = window.BackingStore();
  EXPECT_TRUE(MappedInAhead(store.bits, size_t(store.bytesPerRow) * size_t(store.height)));
}

class RecordingView : public BView {
 public:
  RecordingView() : BView(BRect(5, 5, 24, 24), "recording", B_FOLLOW_NONE, B_WILL_DRAW | B_NAVIGABLE) {}
  void Draw(BRect) override { ++draws; }
  RecordingView(BRect frame, const char* name, uint32 flags) : BView(frame, name, B_FOLLOW_NONE, flags) {}
  void MouseDown(BPoint where) override { pressedAt = where; }
  void MouseMoved(BPoint, uint32) override { ++moves; }
  void MouseUp(BPoint) override { ++releases; }
  void KeyDown(const char* bytes, int32 count) override { keys.append(bytes, size_t(count)); }
  int draws = 0, moves = 0, releases = 0;
  BPoint pressedAt{-1, -1};
  std::string keys;
};

// Counts the hooks a window calls, and paints all its bounds in its high
// colour from its Draw hook, whatever part is being redrawn.
class HookView : public BView {
 public:
  HookView(BRect frame, const char* name, uint32 flags) : BView(frame, name, B_FOLLOW_NONE, flags) {}
  void AttachedToWindow() override { ++attached; }
  void DetachedFromWindow() override { ++detached; }
  void FrameResized(float width, float height) override { resizes.push_back(BPoint(width, height)); }
  void Draw(BRect) override {
    ++draws;
    FillRect(Bounds());
  }
  int attached = 0, detached = 0, draws = 0;
  std::vector<BPoint> resizes;
};

// A view and those below it hear when they join and leave a window; a view
// hears of its new size only when it asks for frame events and the size
// changed; only a view that draws has its Draw hook called.
TEST_F(WindowTest, AViewHearsOfItsWindowAndItsSizeAsItsFlagsAsk) {
  BWindow window(BRect(0, 0, 99, 79), "w");
  auto* parent = new HookView(BRect(0, 0, 59, 59), "parent", B_FRAME_EVENTS | B_WILL_DRAW);
  auto* child = new HookView(BRect(5, 5, 24, 24), "child", 0);
  parent->AddChild(child);
  EXPECT_EQ(child->attached, 0) << "no window yet";
  window.AddChild(parent);
  EXPECT_EQ(parent->attached, 1);
  EXPECT_EQ(child->attached, 1);
  ASSERT_TRUE(window.Lock());
  window.UpdateIfNeeded();
  EXPECT_EQ(parent->draws, 1);
  EXPECT_EQ(child->draws, 0) << "a view without B_WILL_DRAW";

  parent->ResizeTo(59, 59);
  EXPECT_TRUE(parent->resizes.empty()) << "the same size is no resize";
  parent->ResizeTo(69, 49);
  EXPECT_EQ(parent->resizes, std::vector<BPoint>{BPoint(69, 49)});
  child->ResizeTo(9, 9);
  EXPECT_TRUE(child->resizes.empty()) << "a view without B_FRAME_EVENTS";

  // Letting go of the focus is for the view that has it.
  child->MakeFocus(true);
  parent->MakeFocus(false);
  EXPECT_EQ(window.CurrentFocus(), child);

  ASSERT_TRUE(parent->RemoveSelf());
  EXPECT_EQ(parent->detached, 1);
  EXPECT_EQ(child->detached, 1);
  EXPECT_EQ(child->Window(), nullptr);
  EXPECT_EQ(window.CurrentFocus(), nullptr) << "a view that left is no longer the focus";
  window.Unlock();
  delete parent;
}

// Where a view was before it moved or left, what lies below it is drawn
// again; a Draw hook painting past the part redrawn changes nothing beyond it.
TEST_F(WindowTest, AViewThatMovesOrLeavesUncoversWhatLayBelow) {
  BWindow window(BRect(0, 0, 99, 79), "w");
  BView* const panel = AddGreyPanel(window);
  auto* moving = new BView(BRect(10, 10, 29, 29), "moving", B_FOLLOW_NONE, 0);
  moving->SetViewColor(0, 0, 255);
  panel->AddChild(moving);
  ASSERT_TRUE(window.Lock());
  window.UpdateIfNeeded();
  const auto pixel = [&](int32 x, int32 y) { return PixelAt(window.BackingStore(), x, y) & 0xffffff; };
  ASSERT_EQ(pixel(15, 15), 0x0000ffu);

  moving->MoveTo(50, 10);
  window.UpdateIfNeeded();
  EXPECT_EQ(pixel(15, 15), 0xd8d8d8u) << "where it was";
  EXPECT_EQ(pixel(55, 15), 0x0000ffu) << "where it is";

  ASSERT_TRUE(moving->RemoveSelf());
  window.UpdateIfNeeded();
  EXPECT_EQ(pixel(55, 15), 0xd8d8d8u) << "where it was before it left";
  delete moving;

  auto* painter = new HookView(BRect(10, 40, 49, 69), "painter", B_WILL_DRAW);
  painter->SetHighColor(255, 0, 0);
  panel->AddChild(painter);
  window.UpdateIfNeeded();
  ASSERT_EQ(pixel(45, 65), 0xff0000u);
  painter->SetHighColor(0, 255, 0);
  painter->Invalidate(BRect(0, 0, 9, 9));
  window.UpdateIfNeeded();
  EXPECT_EQ(pixel(15, 45), 0x00ff00u) << "inside the part redrawn";
  EXPECT_EQ(pixel(45, 65), 0xff0000u) << "outside it, as it was";

  const int draws = painter->draws;
  painter->ScrollTo(BPoint(0, 0));
  window.UpdateIfNeeded();
  EXPECT_EQ(painter->draws, draws + 1) << "a scrolled view is drawn again";
  window.Unlock();
}

TEST_F(WindowTest, UpdateDrawsViewColoursThenDrawHooks) {
  BWindow window(BRect(0, 0, 39, 39), "w");
  auto* view = new RecordingView;
  view->SetViewColor(0, 0, 255);
  window.AddChild(view);
  ASSERT_TRUE(window.Lock());
  window.UpdateIfNeeded();
  EXPECT_EQ(view->draws, 1);
  EXPECT_EQ(PixelAt(window.BackingStore(), 10, 10), 0xff0000ffu);
  EXPECT_EQ(PixelAt(window.BackingStore(), 2, 2), 0u) << "the top view leaves the black backing store";
  window.UpdateIfNeeded();
  EXPECT_EQ(view->draws, 1) << "nothing was pending";
  window.Unlock();
}

TEST_F(WindowTest, InputGoesToTheViewUnderThePointerAndTheFocus) {
  BWindow window(BRect(0, 0, 39, 39), "w");
  auto* view = new RecordingView;
  window.AddChild(view);
  window.Show();
  sem_id done = create_sem(0, "done");
  window.SetInputObserver([&](const display::InputEvent& event) {
    if (event.kind == display::InputEvent::Kind::KeyDown) release_sem(done);
  });
  display::InputEvent press;
  press.kind = display::InputEvent::Kind::MouseDown;
  press.where = BPoint(15, 17);
  press.buttons = B_PRIMARY_MOUSE_BUTTON;
  window.InjectInput(press);
  display::InputEvent key;
  key.kind = display::InputEvent::Kind::KeyDown;
  key.bytes[0] = 'x';
  window.InjectInput(key);
  std::memcpy(key.bytes, "\xc3\xa9", 3);  // a key of two bytes in UTF-8 comes whole
  window.InjectInput(key);
  ASSERT_EQ(acquire_sem_etc(done, 2, B_TIMEOUT, 5000000), B_OK);
  ASSERT_TRUE(window.Lock());
  EXPECT_EQ(view->pressedAt, BPoint(10, 12));
  EXPECT_TRUE(view->IsFocus());
  EXPECT_EQ(view->keys, "x\xc3\xa9");
  window.Unlock();
  delete_sem(done);
}

// The view a button went down on has the pointer until the button comes up
// or the view leaves; a press on no view, or on one that takes no focus,
// leaves the focus where it was.
TEST_F(WindowTest, ThePressedViewHasThePointerUntilTheButtonComesUpOrItLeaves) {
  BWindow window(BRect(0, 0, 99, 39), "w");
  auto* left = new RecordingView(BRect(0, 0, 29, 29), "left", B_NAVIGABLE);
  auto* right = new RecordingView(BRect(50, 0, 79, 29), "right", 0);  // takes no focus
  window.AddChild(left);
  window.AddChild(right);
  window.Show();
  auto send = [&](display::InputEvent::Kind kind, BPoint where) {
    display::InputEvent event;
    event.kind = kind;
    event.where = where;
    event.buttons = kind == display::InputEvent::Kind::MouseUp ? 0u : uint32(B_PRIMARY_MOUSE_BUTTON);
    window.InjectInput(event);
    ASSERT_TRUE(testing_support::Drain(window));
  };
  using Kind = display::InputEvent::Kind;
  auto counts = [&] {
    EXPECT_TRUE(window.Lock());
    const std::vector<int> now{left->moves, left->releases, right->moves, right->releases};
    window.Unlock();
    return now;
  };

  send(Kind::MouseDown, BPoint(10, 10));
  send(Kind::MouseMoved, BPoint(60, 10));  // dragged over the right view: still the left's
  EXPECT_EQ(counts(), (std::vector<int>{1, 0, 0, 0}));
  send(Kind::MouseUp, BPoint(60, 10));
  EXPECT_EQ(counts(), (std::vector<int>{1, 1, 0, 0}));
  send(Kind::MouseMoved, BPoint(61, 10));  // the button is up: the view under the pointer
  EXPECT_EQ(counts(), (std::vector<int>{1, 1, 1, 0}));

  // A press between the views, then a move over one: that view hears it.
  send(Kind::MouseDown, BPoint(40, 35));
  send(Kind::MouseMoved, BPoint(62, 10));
  EXPECT_EQ(counts(), (std::vector<int>{1, 1, 2, 0}));
  send(Kind::MouseUp, BPoint(62, 10));

  // Neither that press nor one on the view that takes no focus moved the focus.
  ASSERT_TRUE(window.Lock());
  EXPECT_EQ(window.CurrentFocus(), left);
  window.Unlock();
  send(Kind::MouseDown, BPoint(60, 10));
  ASSERT_TRUE(window.Lock());
  EXPECT_EQ(window.CurrentFocus(), left);
  window.Unlock();

  // The pressed view leaves before the button comes up: the release goes to no view.
  send(Kind::MouseUp, BPoint(60, 10));
  send(Kind::MouseDown, BPoint(65, 10));
  ASSERT_TRUE(window.Lock());
  ASSERT_TRUE(right->RemoveSelf());
  window.Unlock();
  const std::vector<int> before = counts();
  send(Kind::MouseMoved, BPoint(66, 10));
  send(Kind::MouseUp, BPoint(66, 10));
  EXPECT_EQ(counts(), before);
  delete right;
}

// Tab and Shift+Tab through a window's navigable views, in the order they
// were added, depth first, over views that take no focus; each view shows
// the focus while it has it, and only then.
TEST_F(WindowTest, TabMovesTheFocusThroughTheNavigableViewsAndEachShowsIt) {
  BWindow window(BRect(0, 0, 299, 199), "w");
  auto* plain = new BView(BRect(0, 0, 299, 9), "plain", B_FOLLOW_NONE, B_WILL_DRAW);
  auto* first = new BSlider(BRect(10, 10, 139, 59), "first", "First", nullptr, 0, 10);
  auto* box = new BView(BRect(0, 60, 299, 199), "box", B_FOLLOW_NONE, B_WILL_DRAW);
  auto* second = new BSlider(BRect(10, 10, 139, 59), "second", "Second", nullptr, 0, 10);
  auto* button = new BButton(BRect(150, 100, 229, 121), "button", "Press", nullptr);
  auto* keys = new RecordingView;  // navigable too, and the last
  for (BView* view : {plain, static_cast<BView*>(first), box}) window.AddChild(view);
  box->AddChild(second);
  window.AddChild(button);
  window.AddChild(keys);
  window.Show();

  // The keyboard's blue, within a view's frame in the window.
  auto marks = [&](BView* view) {
    const BRect frame(view->ConvertToTarget(view->Bounds().LeftTop()), view->ConvertToTarget(view->Bounds().RightBottom()));
    int count = 0;
    for (int32 y = int32(frame.top); y <= int32(frame.bottom); ++y)
      for (int32 x = int32(frame.left); x <= int32(frame.right); ++x) count += PixelAt(window.BackingStore(), x, y) == 0xff0000e5u;
    return count;
  };
  auto type = [&](char key, uint32 modifiers) {
    display::InputEvent event;
    event.kind = display::InputEvent::Kind::KeyDown;
    event.bytes[0] = key;
    event.modifiers = modifiers;
    window.InjectInput(event);
    ASSERT_TRUE(testing_support::Drain(window));
  };
  struct Step {
    uint32 modifiers;
    BView* focus;
  };
  const Step steps[] = {{0, first},           {0, second},          {0, button}, {0, keys}, {0, first},
                        {B_SHIFT_KEY, keys}, {B_SHIFT_KEY, button}, {B_SHIFT_KEY, second}};
  ASSERT_TRUE(window.Lock());
  EXPECT_EQ(window.CurrentFocus(), nullptr);
  window.Unlock();
  for (const Step& step : steps) {
    type(B_TAB, step.modifiers);
    ASSERT_TRUE(window.Lock());
    EXPECT_EQ(window.CurrentFocus(), step.focus) << step.focus->Name();
    for (BView* view : {static_cast<BView*>(first), static_cast<BView*>(second), static_cast<BView*>(button)}) {
      if (view == step.focus) EXPECT_GT(marks(view), 5) << view->Name() << " shows its focus";
      else EXPECT_EQ(marks(view), 0) << view->Name() << " shows none while " << step.focus->Name() << " has it";
    }
    window.Unlock();
  }
  EXPECT_EQ(keys->keys, "") << "Tab moves the focus: it is no view's key";

  // With Control, Tab is a key of the focused view's.
  ASSERT_TRUE(window.Lock());
  keys->MakeFocus(true);
  window.Unlock();
  type(B_TAB, B_CONTROL_KEY);
  type(B_TAB, B_COMMAND_KEY);
  ASSERT_TRUE(window.Lock());
  EXPECT_EQ(window.CurrentFocus(), keys);
  EXPECT_EQ(keys->keys, "\t\t") << "with Control, and with Command";

  // With no focus, Shift+Tab starts from the last view.
  keys->MakeFocus(false);
  EXPECT_EQ(window.CurrentFocus(), nullptr);
  window.Unlock();
  type(B_TAB, B_SHIFT_KEY);
  ASSERT_TRUE(window.Lock());
  EXPECT_EQ(window.CurrentFocus(), keys);
  window.Unlock();
}

}  // namespace
