// What a saving run hands on to the run that follows a new size of its
// window: the rest of --seconds and of --frames, not a new allowance.
#include "SaverRun.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

struct Case {
  const char* name;
  std::optional<double> seconds;
  std::optional<int64> frames;
  double secondsAgo;  // when the first run began
  int64 framesSoFar;
  bool more;  // a run follows
  std::optional<double> secondsLeft;
  std::optional<int64> framesLeft;
};

TEST(SaverRunTest, TheRunAfterAResizeHasWhatIsLeftOfTheTimeAndTheFrames) {
  const Case cases[] = {
      {"neither given: on until ended", std::nullopt, std::nullopt, 30, 5000, true, std::nullopt, std::nullopt},
      {"time left", 10.0, std::nullopt, 4, 900, true, 6.0, std::nullopt},
      {"time used up", 3.0, std::nullopt, 4, 900, false, std::nullopt, std::nullopt},
      {"frames left", std::nullopt, 100, 1, 40, true, std::nullopt, 60},
      {"frames used up", std::nullopt, 100, 1, 100, false, std::nullopt, std::nullopt},
      {"both, the frames used up first", 10.0, 100, 1, 120, false, std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    host::Options first;
    first.seconds = c.seconds;
    first.frames = c.frames;
    first.size = 42.0;
    host::Options next;
    const bigtime_t began = system_time() - bigtime_t(c.secondsAgo * 1e6);
    ASSERT_EQ(host::OptionsForRunAfterResize(first, began, c.framesSoFar, next), c.more) << c.name;
    if (!c.more) continue;
    EXPECT_EQ(next.size, first.size) << c.name << ": the rest of the options as they were";
    EXPECT_EQ(next.frames, c.framesLeft) << c.name;
    ASSERT_EQ(next.seconds.has_value(), c.secondsLeft.has_value()) << c.name;
    if (c.secondsLeft) {
      EXPECT_NEAR(*next.seconds, *c.secondsLeft, 0.5) << c.name;
    }
  }
}

}  // namespace
