// What a run does at each frame: counts it up to the last one asked for and
// no further, keeps a copy of that last one, writes every N-th frame into
// the recording's folder until a write fails, and updates the --fps line
// with the rate since its last update.
#include "FrameLog.h"

#include "FrameRateOverlay.h"
#include "HeadlessDisplay.h"
#include "OS.h"
#include "Painter.h"
#include "PixelFormat.h"
#include "PlantedFolder.h"
#include "PngFile.h"
#include "TestSupport.h"

#include <unistd.h>

#include <cstdio>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using testing_support::PixelAt;

constexpr int32 kWidth = 24, kHeight = 16;

class FrameLogTest : public planted::PlantedFolder {
 protected:
  void SetUp() override {
    PlantedFolder::SetUp();
    ASSERT_EQ(fFrame.Allocate(kWidth, kHeight, B_RGB32), B_OK);
  }

  // The frame of number `n`: all of it one grey that names it, but for its
  // top-left pixel.
  const render::Surface& Frame(int n) {
    const render::Surface& frame = fFrame.View();
    render::FillBox(frame, frame.Box(), frame.Box(), {Grey(n), 0, B_SOLID_HIGH});
    render::FillBox(frame, {0, 0, 1, 1}, frame.Box(), {0, 0, B_SOLID_HIGH});
    return frame;
  }
  static uint32 Grey(int n) { return render::PackColor(B_RGB32, make_color(uint8(10 * n), uint8(10 * n), 100)); }

  // The grey of a recorded frame file's second pixel.
  static uint32 GreyIn(const fs::path& file) {
    render::PixelBuffer pixels;
    std::string error;
    EXPECT_TRUE(host::ReadPng(file.string(), pixels, error)) << error;
    return pixels.View().width > 1 ? PixelAt(pixels.View(), 1, 0) : 0;
  }

  host::RunStats fStats;
  host::PeriodEnding fEnding;
  host::FrameLog fLog{fStats, fEnding};
  render::PixelBuffer fFrame;
};

TEST_F(FrameLogTest, TheLastFrameAskedForEndsThePeriodAndNoLaterOneCounts) {
  ASSERT_EQ(fLog.EndAfter(3, true, {}, kWidth, kHeight, B_RGB32), std::nullopt);
  ASSERT_EQ(fLog.RecordInto(Folder().string(), 1), std::nullopt);
  fStats.Begin();
  for (int n = 1; n <= 5; ++n) {
    fLog.Observe(Frame(n));
    EXPECT_EQ(fEnding.Requested(), n >= 3) << "after frame " << n;
    EXPECT_EQ(fLog.Kept() != nullptr, n >= 3) << "after frame " << n;
  }
  fStats.End();
  EXPECT_EQ(fStats.Frames(), 3) << "the frames drawn while the period ends are none of its own";
  EXPECT_EQ(fLog.Recorded(), 3);
  EXPECT_EQ(FolderNames(), (std::set<std::string>{"frame-000001.png", "frame-000002.png", "frame-000003.png"}));
  EXPECT_EQ(GreyIn(Folder() / "frame-000002.png"), Grey(2));
  ASSERT_NE(fLog.Kept(), nullptr);
  EXPECT_EQ(PixelAt(*fLog.Kept(), 5, 5), Grey(3)) << "the copy is of the last frame, not of one after it";
  EXPECT_EQ(fLog.EarlierFramesLeft(), "");
}

TEST_F(FrameLogTest, APartOfTheLastFrameIsKeptInItsOwnSpace) {
  ASSERT_EQ(fLog.EndAfter(2, true, {1, 0, 6, 4}, kWidth, kHeight, B_RGB32), std::nullopt);
  fLog.Observe(Frame(1));
  fLog.Observe(Frame(2));
  ASSERT_NE(fLog.Kept(), nullptr);
  EXPECT_EQ(fLog.Kept()->width, 5);
  EXPECT_EQ(fLog.Kept()->height, 4);
  EXPECT_EQ(PixelAt(*fLog.Kept(), 0, 0), Grey(2)) << "the frame's (1, 0), not its black corner";
  EXPECT_EQ(fLog.Recorded(), 0) << "nothing is recorded without a folder";
}

TEST_F(FrameLogTest, RecordingStopsAtTheFirstFrameThatCannotBeWritten) {
  ASSERT_EQ(fLog.RecordInto(Folder().string(), 2), std::nullopt);
  fLog.Observe(Frame(1));
  fLog.Observe(Frame(2));
  EXPECT_EQ(fLog.Recorded(), 1);
  fs::remove_all(Folder());
  fLog.Observe(Frame(3));
  fLog.Observe(Frame(4));
  const std::string error = fLog.RecordError();
  EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
  // The folder back: a recording with a hole in it is no recording, so none is written.
  fs::create_directories(Folder());
  for (int n = 5; n <= 8; ++n) fLog.Observe(Frame(n));
  EXPECT_EQ(fLog.Recorded(), 1);
  EXPECT_EQ(fLog.RecordError(), error) << "the first reason is the one kept";
  EXPECT_EQ(FolderNames(), std::set<std::string>{});
  EXPECT_EQ(fStats.Frames(), 8) << "the frames are counted all the same";
}

TEST_F(FrameLogTest, TheFolderIsMadeWithTheFoldersItLacks) {
  for (const char* folder : {"a/b/c", "d/e/", "f"}) {
    const fs::path path = Folder() / folder;
    host::FrameLog log(fStats, fEnding);
    ASSERT_EQ(log.RecordInto(path.string(), 1), std::nullopt) << folder;
    EXPECT_TRUE(fs::is_directory(path)) << folder;
    log.Observe(Frame(1));
    EXPECT_EQ(log.Recorded(), 1) << folder << ": " << log.RecordError();
  }
  const std::optional<host::Failure> failure = fLog.RecordInto((Victim() / "frames").string(), 1);
  ASSERT_TRUE(failure.has_value()) << "a parent that is a file";
  EXPECT_NE(failure->message.find("Not a directory"), std::string::npos) << failure->message;
}

TEST_F(FrameLogTest, OnlyFilesNamedAsFramesAreFramesOfAnEarlierRecording) {
  for (const char* name : {"frame-000004.png", "frame-1234567.png", "frame-9.png", "frame-00009.png", "frame-00000x.png",
                           "frame-000009.PNG", "xframe-000009.png", "frame-000009.png~", "frame-0000000000000000009.png"}) {
    planted::Put(Folder() / name, "x");
  }
  ASSERT_EQ(fLog.RecordInto(Folder().string(), 1), std::nullopt);
  for (int n = 1; n <= 2; ++n) fLog.Observe(Frame(n));
  EXPECT_EQ(fLog.EarlierFramesLeft(),
            "'" + Folder().string() +
                "' still holds 2 frame files of an earlier recording (frame-000004.png, frame-1234567.png), left as "
                "they were");
}

TEST_F(FrameLogTest, TheRateLineCountsTheFramesSinceItsLastUpdate) {
  display::HeadlessDisplay screen(64, 48, B_RGB32);
  host::FrameRateOverlay overlay(screen.OpenWindow(BRect(0, 0, 63, 47), "w"));
  fLog.ShowRateOn(&overlay);
  // A reading of the rate shown: its frames a second, given the span it was over.
  auto shownRate = [&] {
    double fps = 0, cpu = 0;
    const std::string text = overlay.Text();
    EXPECT_EQ(std::sscanf(text.c_str(), "%lf fps, %lf%% CPU", &fps, &cpu), 2) << text;
    return fps;
  };
  // The line's last update lies between these two moments.
  bigtime_t earliest = system_time();
  fLog.Observe(Frame(1));  // the rate's first moment
  bigtime_t latest = system_time();
  for (int n = 2; n <= 4; ++n) fLog.Observe(Frame(n));
  EXPECT_EQ(overlay.Text(), "") << "within a second of its first moment the line says nothing";

  // Two spans of a second and a little over: of 3 frames and then 9 more, and of 5.
  for (const int frames : {9, 5}) {
    for (int n = 1; n < frames; ++n) fLog.Observe(Frame(n));
    const bigtime_t due = latest + 1050000 - system_time();
    if (due > 0) usleep(useconds_t(due));
    const bigtime_t before = system_time();
    fLog.Observe(Frame(frames));
    const bigtime_t after = system_time();
    const int counted = frames == 9 ? 3 + 9 : frames;
    EXPECT_GE(shownRate(), counted * 1e6 / double(after - earliest) - 0.051) << overlay.Text();
    EXPECT_LE(shownRate(), counted * 1e6 / double(before - latest) + 0.051) << overlay.Text();
    earliest = before;
    latest = after;
  }
}

}  // namespace
