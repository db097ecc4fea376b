// PNG pictures written as files that replace others whole: nothing planted
// in the folder is written through, a symlink at the name is replaced, not
// followed, and a write cut short or failed leaves the earlier picture and
// nothing else.
#include "PngFile.h"

#include "PlantedFolder.h"

#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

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

// The picture as B_RGB32 words, 0x00RRGGBB, row by row.
std::vector<uint32> Words(const render::Surface& surface) {
  std::vector<uint32> words;
  for (int32 row = 0; row < surface.height; ++row) {
    const auto* bytes = reinterpret_cast<const uint32*>(surface.Row(row));
    for (int32 column = 0; column < surface.width; ++column) words.push_back(bytes[column] & 0x00ffffffu);
  }
  return words;
}

// Sizes with a last band of rows shorter than the others, one of exactly one
// band, and a single pixel: every pixel comes back in its place and colour.
TEST_F(PngFileTest, WhatIsWrittenReadsBackPixelForPixel) {
  std::mt19937 noise(3);
  for (const auto& [width, height] : {std::pair{1, 1}, {7, 70}, {33, 32}}) {
    render::PixelBuffer pixels, back;
    ASSERT_EQ(pixels.Allocate(width, height, B_RGB32), 0);
    for (int32 row = 0; row < height; ++row) {
      auto* bytes = reinterpret_cast<uint32*>(pixels.View().Row(row));
      for (int32 column = 0; column < width; ++column) bytes[column] = uint32(noise()) & 0x00ffffffu;
    }
    const fs::path picture = Folder() / "back.png";
    std::string error;
    ASSERT_TRUE(host::WritePng(picture.string(), pixels.View(), error)) << error;
    ASSERT_TRUE(host::ReadPng(picture.string(), back, error)) << error;
    ASSERT_EQ(back.View().width, width);
    ASSERT_EQ(back.View().height, height);
    EXPECT_EQ(Words(back.View()), Words(pixels.View())) << width << "x" << height;
  }
}

// A picture with an alpha channel is read as it would show on black, where
// its transparent pixels hold whatever colours its maker left in them.
TEST_F(PngFileTest, APictureWithAlphaIsReadOverBlack) {
  const uint8 rgba[] = {255, 255, 255, 0, 255, 0, 0, 255, 0, 0, 255, 255, 255, 255, 255, 128};
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 4;
  image.height = 1;
  image.format = PNG_FORMAT_RGBA;
  const fs::path picture = Folder() / "alpha.png";
  ASSERT_TRUE(png_image_write_to_file(&image, picture.c_str(), 0, rgba, 0, nullptr)) << image.message;
  render::PixelBuffer back;
  std::string error;
  ASSERT_TRUE(host::ReadPng(picture.string(), back, error)) << error;
  const std::vector<uint32> words = Words(back.View());
  ASSERT_EQ(words.size(), 4u);
  EXPECT_EQ(words[0], 0x000000u) << "transparent white is black";
  EXPECT_EQ(words[1], 0xff0000u);
  EXPECT_EQ(words[2], 0x0000ffu);
  // Half-transparent white: a grey (libpng blends in linear light, so it is lighter than half).
  const uint32 grey = words[3] & 0xff;
  EXPECT_EQ(words[3], grey * 0x010101u);
  EXPECT_GT(grey, 0u);
  EXPECT_LT(grey, 255u);
  const auto* fourth = reinterpret_cast<const uint8*>(back.View().Row(0)) + 3;
  EXPECT_EQ(fourth[0], 255) << "B_RGB32's fourth byte is that of an opaque pixel, as for a picture without alpha";
}

// Each thing that is no readable PNG file gives its one reason and no pixels;
// a FIFO with no writer is refused at once, not waited on.
TEST_F(PngFileTest, WhatIsNoPngFileIsRefusedWithItsReason) {
  render::PixelBuffer whole;
  ASSERT_EQ(whole.Allocate(40, 40, B_RGB32), 0);
  std::string error;
  ASSERT_TRUE(host::WritePng((Folder() / "whole.png").string(), whole.View(), error)) << error;
  const std::string bytes = Contents(Folder() / "whole.png");
  Put(Folder() / "cut.png", bytes.substr(0, bytes.size() / 2));
  Put(Folder() / "notes.png", "just some notes, not a picture");
  Put(Folder() / "signature.png", bytes.substr(0, 8));
  fs::create_directory(Folder() / "folder.png");
  ASSERT_EQ(mkfifo((Folder() / "pipe.png").c_str(), 0600), 0);
  struct Case {
    const char* name;
    std::string reason;
  };
  const Case cases[] = {
      {"missing.png", std::string("cannot read image '%s': ") + std::strerror(ENOENT)},
      {"folder.png", "image '%s' is a folder, not a PNG file"},
      {"pipe.png", "image '%s' is not a regular file"},
      {"notes.png", "image '%s' is not a PNG file"},
      {"signature.png", "cannot read image '%s': "},
      {"cut.png", "cannot read image '%s': "},
  };
  for (const Case& c : cases) {
    const std::string path = (Folder() / c.name).string();
    std::string reason = c.reason;
    reason.replace(reason.find("%s"), 2, path);
    render::PixelBuffer pixels;
    EXPECT_FALSE(host::ReadPng(path, pixels, error)) << c.name;
    EXPECT_EQ(error.substr(0, reason.size()), reason) << c.name;
    EXPECT_GT(error.size(), reason.back() == ' ' ? reason.size() : 0) << c.name << ": libpng's words follow";
    EXPECT_EQ(pixels.View().bits, nullptr) << c.name << ": no half-read picture is left";
  }
}

}  // namespace
