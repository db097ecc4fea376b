/*
 * Checks what the animator's constructor prepares and how its thread starts, runs and ends. The
 * first tests never call Start and look at the bitmaps and fields through TAnimatorProbe; the
 * later ones run the real thread and count frames with an observer on the window. MakeScene comes
 * first in each scene, because the animator needs the view and the snapshot.
 */
#include "Animator.h"

#include "SaverFixture.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using testing_support::PixelAt;

class AnimatorTest : public SaverFixture {};

TEST_F(AnimatorTest, ScratchBitmapsAreTheApertureSquare) {
  MakeScene(320, 240);
  for (const auto& [size, last] : {std::pair{20.0, 39.0f}, {5.0, 9.0f}, {100.0, 199.0f}}) {
    // Takes a fresh snapshot each time round, as the animator deletes the one it was given.
    TAnimator animator(fView, Snapshot(), size);
    EXPECT_EQ(TAnimatorProbe::Size(animator), float(size));
    for (BBitmap* bitmap : {TAnimatorProbe::Mask(animator), TAnimatorProbe::Draw(animator)}) {
      EXPECT_EQ(bitmap->Bounds(), BRect(0, 0, last, last)) << size;
      EXPECT_EQ(bitmap->ColorSpace(), B_RGB32);
    }
    EXPECT_STREQ(TAnimatorProbe::MaskView(animator)->Name(), "mask view");
    EXPECT_STREQ(TAnimatorProbe::DrawView(animator)->Name(), "draw view");
    EXPECT_EQ(TAnimatorProbe::MaskView(animator)->Frame(), BRect(0, 0, last, last));
    EXPECT_TRUE(TAnimatorProbe::FirstFrame(animator));
  }
}

TEST_F(AnimatorTest, MaskIsBackgroundOutsideTheDiscInEverySpace) {
  for (const color_space space : testing_support::kDrawnSpaces) {
    MakeScene(200, 200, space);
    TAnimator animator(fView, Snapshot(), 20.0);
    const BBitmap& mask = *TAnimatorProbe::Mask(animator);
    const uint32 background = PixelAt(mask, 0, 0);
    // Pixel (0, 0) is a corner outside the disc and (20, 20) lies beside its centre; every other
    // pixel is compared with one of these two.
    const uint32 transparent = PixelAt(mask, 20, 20);
    if (space == B_RGB32) {
      EXPECT_EQ(background, 0u);
    }
    if (space == B_CMAP8) {
      EXPECT_EQ(background, TAnimatorProbe::BackgroundIndex(animator));
    }
    EXPECT_NE(background, transparent) << "space " << space;
    for (int32 y = 0; y < 40; ++y)
      for (int32 x = 0; x < 40; ++x) {
        // Measured from the pixel's centre to the disc's centre at 20: pixel (0, 0) is about 27.6
        // away, outside; pixel (20, 20) about 0.7, inside.
        const double dx = x + 0.5 - 20, dy = y + 0.5 - 20;
        const double reach = std::hypot(dx, dy);
        if (std::fabs(reach - 20) < 0.75) continue;  // the rim, where rounding decides
        ASSERT_EQ(PixelAt(mask, x, y), reach < 20 ? transparent : background)
            << "space " << space << " at " << x << "," << y;
      }
  }
}

// The constructor looks the index up in both modes, though the mask pass uses it only for B_CMAP8.
TEST_F(AnimatorTest, BackgroundIndexIsTheScreensMapIndexInEveryMode) {
  for (const color_space space : {B_RGB32, B_CMAP8}) {
    MakeScene(100, 100, space);
    TAnimator animator(fView, Snapshot(), 20.0);
    EXPECT_EQ(TAnimatorProbe::BackgroundIndex(animator), BScreen().IndexForColor(0, 0, 0, 0));
  }
}

TEST_F(AnimatorTest, ThreadAndSemaphoreAreNamedAndStopEndsThem) {
  MakeScene(320, 240);
  TAnimator animator(fView, Snapshot(), 20.0);
  ASSERT_EQ(animator.Start(), B_OK);

  thread_info thread{};
  ASSERT_EQ(get_thread_info(TAnimatorProbe::Thread(animator), &thread), B_OK);
  EXPECT_STREQ(thread.name, "Zulp animator");
  EXPECT_EQ(thread.priority, 10);
  sem_info sem{};
  ASSERT_EQ(get_sem_info(TAnimatorProbe::TermSem(animator), &sem), B_OK);
  EXPECT_STREQ(sem.name, "termination");
  // With no count to take, the thread's wait can only time out, and so draw frames, until Stop
  // releases one.
  EXPECT_EQ(sem.count, 0);

  EXPECT_EQ(animator.Stop(), 0);
  // The animator keeps the old ids after Stop, so asking for them shows that both the thread and
  // the semaphore are gone.
  EXPECT_EQ(get_thread_info(TAnimatorProbe::Thread(animator), &thread), B_BAD_THREAD_ID);
  EXPECT_EQ(get_sem_info(TAnimatorProbe::TermSem(animator), &sem), B_BAD_SEM_ID);
}

// The set-up comes before the first wait, so the view turns black even when Stop follows at once.
// No frame is due unless a wait of 4000 microseconds runs out before Stop's release.
TEST_F(AnimatorTest, StopRightAfterStartRunsTheSetUpAndNoFrame) {
  MakeScene(320, 240);
  int frames = 0;
  fWindow->SetFrameObserver([&](const render::Surface&) { ++frames; });
  TAnimator animator(fView, Snapshot(), 20.0);
  animator.Start();
  EXPECT_EQ(animator.Stop(), 0);
  EXPECT_EQ(frames, 0);
  EXPECT_TRUE(TAnimatorProbe::FirstFrame(animator));
  for (const auto& [x, y] : {std::pair{0, 0}, {160, 120}, {319, 239}}) EXPECT_EQ(ViewPixel(x, y), 0u) << "black";
}

TEST_F(AnimatorTest, FramesRunUntilStop) {
  MakeScene(320, 240);
  sem_id enough = create_sem(0, "enough");
  int frames = 0;
  fWindow->SetFrameObserver([&](const render::Surface&) {
    // Equality, not "at least", releases the semaphore once only; later frames just count on.
    if (++frames == 5) release_sem(enough);
  });
  TAnimator animator(fView, Snapshot(), 20.0);
  animator.Start();
  // Ten seconds at most, so an animation that never draws fails the test instead of hanging it.
  ASSERT_EQ(acquire_sem_etc(enough, 1, B_TIMEOUT, 10000000), B_OK);
  EXPECT_EQ(animator.Stop(), 0);
  // More frames may be drawn between the fifth and the end of the thread.
  EXPECT_GE(frames, 5);
  EXPECT_FALSE(TAnimatorProbe::FirstFrame(animator));
  delete_sem(enough);
}

#if ZULP_CHECKS
TEST_F(AnimatorTest, StoppingWithTheWindowLockedIsABrokenInvariant) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // the process has threads
  MakeScene(320, 240);
  // The block runs in a child process, which the failed assertion in Stop ends; the lock it holds
  // never touches this process.
  EXPECT_DEATH(
      {
        TAnimator animator(fView, Snapshot(), 20.0);
        animator.Start();
        fWindow->Lock();  // the animator's thread would wait for it for ever
        animator.Stop();
      },
      "broken invariant");
}
#endif

}  // namespace
