// PNG pictures written as files that replace others whole: nothing planted
// in the folder is written through, a symlink at the name is replaced, not
// followed, and a write cut short or failed leaves the earlier picture and
// nothing else.
#include "PngFile.h"

#include "PlantedFolder.h"

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <random>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using planted::Contents;
using planted::Put;

class PngFileTest : public planted::PlantedFolder {};

TEST_F(PngFileTest, SymlinksPlantedAtTemporaryNamesAreNeverWrittenThrough) {
  const std::string pid = std::to_string(getpid());
  const fs::path picture = Folder() / "shot.png";
  fs::create_symlink(Victim(), fs::path(picture.string() + ".tmp-" + pid));
  render::PixelBuffer pixels;
  ASSERT_EQ(pixels.Allocate(16, 8, B_RGB32), 0);
  std::string error;
  ASSERT_TRUE(host::WritePng(picture.string(), pixels.View(), error)) << error;
  EXPECT_EQ(Contents(Victim()), "somebody else's file");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(picture)));
  EXPECT_EQ(FolderNames(), (std::set<std::string>{"shot.png", "shot.png.tmp-" + pid}))
      << "no temporary file is left behind";
}

TEST_F(PngFileTest, ASymlinkAtTheTargetItselfIsReplacedNotFollowed) {
  // A picture's name taken over by a symlink: the link goes, the file it named stays.
  const fs::path picture = Folder() / "frame-000001.png";
  fs::create_symlink(Victim(), picture);
  render::PixelBuffer pixels;
  ASSERT_EQ(pixels.Allocate(4, 4, B_RGB32), 0);
  std::string error;
  ASSERT_TRUE(host::WritePng(picture.string(), pixels.View(), error)) << error;
  EXPECT_EQ(Contents(Victim()), "somebody else's file");
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(picture)));
}

TEST_F(PngFileTest, AnInterruptedPictureLeavesNothingBehind) {
  const fs::path picture = Folder() / "big.png";
  Put(picture, "the earlier picture");
  render::PixelBuffer pixels;
  ASSERT_EQ(pixels.Allocate(64, 256, B_RGB32), 0);
  int asked = 0;
  std::string error;
  EXPECT_FALSE(host::WritePng(picture.string(), pixels.View(), error, [&asked] { return ++asked == 3; }));
  EXPECT_NE(error.find("interrupted"), std::string::npos) << error;
  EXPECT_EQ(Contents(picture), "the earlier picture");
  EXPECT_EQ(FolderNames(), std::set<std::string>{"big.png"});
}

TEST_F(PngFileTest, AWriteThatFailsKeepsTheEarlierPictureAndGivesOneReason) {
  const fs::path picture = Folder() / "noise.png";
  Put(picture, "the earlier picture");
  render::PixelBuffer pixels;
  ASSERT_EQ(pixels.Allocate(256, 256, B_RGB32), 0);
  std::mt19937 noise(7);  // pixels that do not compress below the limit
  for (int32 row = 0; row < 256; ++row) {
    auto* bytes = reinterpret_cast<uint32*>(pixels.View().Row(row));
    for (int32 column = 0; column < 256; ++column) bytes[column] = uint32(noise());
  }
  // A file size limit: the write fails part way, as on a full disk.
  rlimit before {};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &before), 0);
  const rlimit small{4096, before.rlim_max};
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  testing::internal::CaptureStderr();
  std::string error;
  const bool written = host::WritePng(picture.string(), pixels.View(), error);
  const std::string printed = testing::internal::GetCapturedStderr();
  setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, previous);

  EXPECT_FALSE(written);
  EXPECT_EQ(error, "cannot write '" + picture.string() + "': " + std::strerror(EFBIG));
  EXPECT_EQ(printed, "") << "the caller prints the one line";
  EXPECT_EQ(Contents(picture), "the earlier picture");
  EXPECT_EQ(FolderNames(), std::set<std::string>{"noise.png"});
}

}  // namespace
