// The scene set-up and the frame step, with the C library's rand replaced in
// this program by a script, so that every random draw is known.
#include "Animator.h"

#include "SaverFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <limits>

namespace {

std::deque<int> gScript;
int gDraws = 0;

}  // namespace

// Scripted values first; when they run out, a steady 2 (a jitter of +1, so
// that a velocity drawn again is never 0 for ever).
extern "C" int rand() noexcept {
  ++gDraws;
  if (gScript.empty()) return 2;
  const int value = gScript.front();
  gScript.pop_front();
  return value;
}

namespace {

class AnimatorMotionTest : public SaverFixture {
 protected:
  void Script(std::initializer_list<int> values) {
    gScript.assign(values);
    gDraws = 0;
  }

  // Sets up an animator with the window locked by the test thread, as the
  // animation thread would hold it.
  std::unique_ptr<TAnimator> SceneAnimator(double size, TAnimator::ThreadState& state) {
    auto animator = std::make_unique<TAnimator>(fView, Snapshot(), size);
    animator->SetUpScene(state);
    DrainWindow();
    return animator;
  }

  static BPoint& Position(TAnimator& a) { return TAnimatorProbe::Position(a); }
  static BPoint& Velocity(TAnimator& a) { return TAnimatorProbe::Velocity(a); }
};

TEST_F(AnimatorMotionTest, WorkedExampleOfTheSceneSetUp) {
  MakeScene(640, 480);
  Script({5, 7, 2, 0, 1, 1});
  TAnimator::ThreadState state;
  auto animator = SceneAnimator(20.0, state);
  EXPECT_EQ(Position(*animator), BPoint(27, 25));
  EXPECT_EQ(Velocity(*animator), BPoint(-1, 1));
  EXPECT_EQ(gDraws, 6);
  EXPECT_EQ(state.right, 639);
  EXPECT_EQ(state.bottom, 479);
  EXPECT_EQ(ViewPixel(300, 300), 0u) << "the set-up paints the view black";
  ASSERT_TRUE(fView->Window()->Lock());
  const rgb_color low = fView->LowColor();
  fView->Window()->Unlock();
  EXPECT_EQ(low, TAnimator::kBackground) << "and takes the background for its low colour";
}

// A starting velocity that its jitter makes 0 on an axis is drawn again on
// that axis until it is not: x's first, then y's.
TEST_F(AnimatorMotionTest, AStartingVelocityJitteredToZeroIsDrawnAgain) {
  struct Case {
    const char* what;
    std::initializer_list<int> draws;  // after the start's two: y's velocity, x's, x's jitter, y's, then any drawn again
    BPoint velocity;
  };
  const Case cases[] = {
      {"x: -1 and +1, then 0 and +1", {2, 0, 2, 1, 1, 2}, {1, 1}},
      {"y: -1 and +1, then 0 and -1", {0, 2, 1, 2, 1, 0}, {1, -1}},
  };
  MakeScene(640, 480);
  for (const Case& c : cases) {
    std::deque<int> draws{5, 7};
    draws.insert(draws.end(), c.draws.begin(), c.draws.end());
    gScript = draws;
    gDraws = 0;
    TAnimator::ThreadState state;
    auto animator = SceneAnimator(20.0, state);
    EXPECT_EQ(Position(*animator), BPoint(27, 25)) << c.what;
    EXPECT_EQ(Velocity(*animator), c.velocity) << c.what;
    EXPECT_TRUE(gScript.empty()) << c.what << ": every scripted draw is taken";
  }
}

TEST_F(AnimatorMotionTest, StartLiesInTheNonBouncingBand) {
  // 640 x 480, radius 20: y = draw % 439 + 20, then x = draw % 599 + 20.
  MakeScene(640, 480);
  for (const auto& [yDraw, xDraw, x, y] : {std::tuple{0, 0, 20, 20}, {438, 598, 618, 458}, {439, 599, 20, 20}}) {
    Script({yDraw, xDraw, 2, 2, 1, 1});
    TAnimator::ThreadState state;
    auto animator = SceneAnimator(20.0, state);
    EXPECT_EQ(Position(*animator), BPoint(float(x), float(y))) << yDraw << ", " << xDraw;
  }
}

// One frame step from a given centre and velocity, with a scripted jitter.
struct StepCase {
  const char* what;
  BPoint from, velocity;
  std::initializer_list<int> draws;
  BPoint to, newVelocity;
};

TEST_F(AnimatorMotionTest, EdgesBounceWithJitterAndSpeedIsBounded) {
  MakeScene(640, 480);
  const StepCase cases[] = {
      {"far edge not met at 618", {616, 100}, {2, 1}, {}, {618, 101}, {2, 1}},
      {"far edge met at 619", {617, 100}, {2, 1}, {1}, {615, 101}, {-2, 1}},
      {"far edge, jitter -1", {617, 100}, {2, 1}, {0}, {615, 101}, {-3, 1}},
      {"near edge not met at 20", {21, 100}, {-1, 1}, {}, {20, 101}, {-1, 1}},
      {"near edge: jitter -1 makes 0, drawn again", {20, 100}, {-1, 1}, {0, 0}, {21, 101}, {-1, 1}},
      {"near edge: redrawn until not 0", {20, 100}, {-1, 1}, {0, 1, 1, 2}, {21, 101}, {1, 1}},
      {"3 reversed with jitter -1 is bounded to -3", {616, 100}, {3, 1}, {0}, {613, 101}, {-3, 1}},
      {"-3 reversed with jitter +1 is bounded to 3", {22, 100}, {-3, 1}, {2}, {25, 101}, {3, 1}},
      {"bottom edge: jitter +1 makes 0, drawn again", {100, 458}, {1, 1}, {2, 0}, {101, 457}, {1, -1}},
  };
  for (const StepCase& c : cases) {
    TAnimator::ThreadState state;
    Script({1, 1, 1, 1, 2, 2});  // start anywhere with velocity (1, 1)
    auto animator = SceneAnimator(20.0, state);
    Position(*animator) = c.from;
    Velocity(*animator) = c.velocity;
    Script(c.draws);
    animator->StepFrame(state);
    EXPECT_EQ(Position(*animator), c.to) << c.what;
    EXPECT_EQ(Velocity(*animator), c.newVelocity) << c.what;
    EXPECT_TRUE(gScript.empty()) << c.what << ": every scripted draw is taken";
  }
}

TEST_F(AnimatorMotionTest, ResizingTheViewDoesNotMoveTheEdges) {
  MakeScene(640, 480);
  TAnimator::ThreadState state;
  Script({1, 1, 1, 1, 2, 2});
  auto animator = SceneAnimator(20.0, state);
  // The window's thread runs since the set-up showed it: the view changes under its lock.
  ASSERT_TRUE(fView->Window()->Lock());
  fView->ResizeTo(199, 199);  // the limits stay those of the set-up
  fView->Window()->Unlock();
  Position(*animator) = BPoint(616, 100);
  Velocity(*animator) = BPoint(2, 1);
  Script({});
  animator->StepFrame(state);
  EXPECT_EQ(Position(*animator), BPoint(618, 101)) << "618 is still inside";
}

TEST_F(AnimatorMotionTest, CornerBouncesHorizontallyFirst) {
  MakeScene(640, 480);
  TAnimator::ThreadState state;
  Script({1, 1, 1, 1, 2, 2});
  auto animator = SceneAnimator(20.0, state);
  Position(*animator) = BPoint(617, 457);
  Velocity(*animator) = BPoint(2, 2);
  // The first draw goes to the horizontal jitter (+1: vx -1), the second to the vertical (-1: vy -3).
  Script({2, 0});
  animator->StepFrame(state);
  EXPECT_EQ(Position(*animator), BPoint(615, 455));
  EXPECT_EQ(Velocity(*animator), BPoint(-1, -3));
}

TEST_F(AnimatorMotionTest, VelocityIsNeverZeroAndTheCentreStaysInItsBand) {
  MakeScene(200, 150);
  TAnimator::ThreadState state;
  gScript.clear();
  auto animator = SceneAnimator(20.0, state);
  for (int frame = 0; frame < 3000; ++frame) {
    // A mix of jitters from a simple sequence.
    for (int i = 0; i < 4; ++i) gScript.push_back((frame * 31 + i * 17) % 97);
    animator->StepFrame(state);
    const BPoint v = Velocity(*animator), p = Position(*animator);
    ASSERT_TRUE(v.x != 0 && v.y != 0 && std::fabs(v.x) <= 3 && std::fabs(v.y) <= 3) << frame;
    // After every step the centre is back inside S..R-S-1 and S..B-S-1.
    ASSERT_TRUE(p.x >= 20 && p.x <= 178 && p.y >= 20 && p.y <= 128) << frame << ": " << p.x << "," << p.y;
  }
}

TEST_F(AnimatorMotionTest, FirstFrameDrawsNothingAndSecondErasesTheOldSquareLessTheNew) {
  MakeScene(320, 240);
  TAnimator::ThreadState state;
  Script({100, 100, 2, 2, 1, 1});  // centre (120, 120), velocity (1, 1)
  auto animator = SceneAnimator(20.0, state);
  ASSERT_EQ(Position(*animator), BPoint(120, 120));

  int frames = 0;
  fWindow->SetFrameObserver([&](const render::Surface&) { ++frames; });
  animator->StepFrame(state);
  EXPECT_FALSE(TAnimatorProbe::FirstFrame(*animator));
  EXPECT_EQ(frames, 1);
  for (int32 y = 0; y < 240; y += 3)
    for (int32 x = 0; x < 320; x += 3) ASSERT_EQ(ViewPixel(x, y), 0u) << "nothing drawn at " << x << "," << y;
  EXPECT_EQ(state.previous, BRect(101, 101, 140, 140));

  // Paint the view white, so that the second frame's erase shows.
  fView->SetHighColor(255, 255, 255);
  fView->FillRect(fView->Bounds());
  fView->SetHighColor(0, 0, 0, 0);
  animator->StepFrame(state);
  const BRect old(101, 101, 140, 140), now(102, 102, 141, 141);
  for (int32 y = 95; y < 150; ++y)
    for (int32 x = 95; x < 150; ++x) {
      const BPoint p{float(x), float(y)};
      const bool erased = old.Contains(p) && !now.Contains(p);
      if (now.Contains(p)) continue;
      ASSERT_EQ(ViewPixel(x, y), erased ? 0u : 0xffffffffu) << x << "," << y;
    }
  // The aperture: the screen inside the disc, black in the square's corners.
  EXPECT_EQ(ViewPixel(122, 122), ScreenPixel(122, 122));
  EXPECT_EQ(ViewPixel(102, 102), 0u);
  EXPECT_EQ(ViewPixel(141, 141), 0u);
}

TEST_F(AnimatorMotionTest, RadiusWithoutBitmapsPaintsBlackAndDrawsNoAperture) {
  const double nan = std::numeric_limits<double>::quiet_NaN(), inf = std::numeric_limits<double>::infinity();
  for (const double size : {nan, inf, -inf, 0.0, -5.0, 1e7}) {
    MakeScene(160, 120);
    TAnimator::ThreadState state;
    Script({});
    auto animator = SceneAnimator(size, state);
    EXPECT_NE(TAnimatorProbe::Mask(*animator)->InitCheck(), B_OK) << size;
    int frames = 0;
    fWindow->SetFrameObserver([&](const render::Surface&) { ++frames; });
    for (int i = 0; i < 5; ++i) animator->StepFrame(state);
    EXPECT_EQ(frames, 0) << size;
    for (int32 y = 0; y < 120; y += 7)
      for (int32 x = 0; x < 160; x += 7) ASSERT_EQ(ViewPixel(x, y), 0u) << size;
    EXPECT_EQ(gDraws, 0) << "no motion, no random draws";
  }
}

TEST_F(AnimatorMotionTest, TooSmallViewHoldsTheApertureInTheMiddleOfThatAxis) {
  // 30 pixels wide for a radius of 20: no room to travel across.
  MakeScene(30, 200);
  TAnimator::ThreadState state;
  Script({50, 2, 2, 1, 1});
  auto animator = SceneAnimator(20.0, state);
  EXPECT_TRUE(state.holdX);
  EXPECT_FALSE(state.holdY);
  EXPECT_EQ(Position(*animator), BPoint(15, 70));
  for (int i = 0; i < 200; ++i) {
    animator->StepFrame(state);
    ASSERT_EQ(Position(*animator).x, 15);
  }
  EXPECT_EQ(ViewPixel(15, int32(Position(*animator).y)), ScreenPixel(15, int32(Position(*animator).y)));
}

// Where the band the centre may start in is no pixel wide, the axis is held;
// one pixel wide, the centre starts on it.
TEST_F(AnimatorMotionTest, TheNarrowestViewsHoldOrStartOnTheirOnePlace) {
  struct Case {
    int32 width;
    bool hold;
    float x;
  };
  for (const Case& c : {Case{41, true, 20}, Case{42, false, 20}, Case{43, false, 21}}) {
    MakeScene(c.width, 200);
    TAnimator::ThreadState state;
    if (c.hold) {
      Script({50, 2, 2, 1, 1});
    } else {
      Script({50, 7, 2, 2, 1, 1});  // x: 7 % (W - 1 - 40) + 20
    }
    auto animator = SceneAnimator(20.0, state);
    EXPECT_EQ(state.holdX, c.hold) << c.width;
    EXPECT_EQ(Position(*animator), BPoint(c.x, 70)) << c.width;
    EXPECT_TRUE(gScript.empty()) << c.width << ": every scripted draw is taken";
  }
}

TEST_F(AnimatorMotionTest, FrameDrawsNothingOnceTheWindowIsGone) {
  MakeScene(320, 240);
  TAnimator::ThreadState state;
  Script({10, 10, 2, 2, 1, 1});
  auto animator = SceneAnimator(20.0, state);
  const BPoint before = Position(*animator);
  fWindow->Quit();
  animator->StepFrame(state);
  EXPECT_EQ(Position(*animator), before);
  EXPECT_TRUE(TAnimatorProbe::FirstFrame(*animator));
}

}  // namespace
