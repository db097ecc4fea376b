#include "ModuleState.h"
#include "ScreenSaverModule.h"

#include "SaverFixture.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

void* BlockOf(uint64 bits) {
  void* block = std::malloc(8);
  for (int i = 0; i < 8; ++i, bits >>= 8) static_cast<uint8*>(block)[i] = uint8(bits);
  return block;
}

uint64 BitsOf(const void* block) {
  uint64 bits = 0;
  for (int i = 7; i >= 0; --i) bits = bits << 8 | static_cast<const uint8*>(block)[i];
  return bits;
}

int CountAnimatorThreads() {
  int count = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    count += name == "Zulp animator";
  }
  return count;
}

// A joined thread can linger in /proc for a moment after it has ended.
int AnimatorThreads(int expected) {
  int count = CountAnimatorThreads();
  for (int attempt = 0; attempt < 200 && count != expected; ++attempt) {
    snooze(5000);
    count = CountAnimatorThreads();
  }
  return count;
}

class ModuleEntryPointsTest : public SaverFixture {
 protected:
  void SetUp() override {
    gSize = 20.0;
    gConfigActive = 0;
  }
  void TearDown() override {
    module_stop_saving();
    SaverFixture::TearDown();
  }
};

TEST_F(ModuleEntryPointsTest, SettingsBlockRoundTripsBitForBit) {
  for (const uint64 bits : {std::bit_cast<uint64>(20.0), std::bit_cast<uint64>(37.9), std::bit_cast<uint64>(150.0),
                            std::bit_cast<uint64>(-3.7), std::bit_cast<uint64>(-0.0), uint64(0x7ff0000000000000),
                            uint64(0x7ff8000000000001), uint64(0x7ff0000000000001), uint64(0xfff8dead0000beef)}) {
    module_initialize(BlockOf(bits), 8);
    void* block = nullptr;
    int32 size = 0;
    module_cleanup(&block, &size);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(size, 8);
    EXPECT_EQ(BitsOf(block), bits) << std::hex << bits;
    std::free(block);
  }
}

TEST_F(ModuleEntryPointsTest, BlockIsTheDoubleLittleEndian) {
  void* block = nullptr;
  int32 size = 0;
  module_cleanup(&block, &size);
  const uint8 twenty[8] = {0, 0, 0, 0, 0, 0, 0x34, 0x40};
  EXPECT_EQ(std::memcmp(block, twenty, 8), 0) << "20.0 before any initialize";
  void* second = nullptr;
  module_cleanup(&second, &size);
  EXPECT_NE(second, block) << "every call hands out a new block";
  std::free(block);
  std::free(second);
}

TEST_F(ModuleEntryPointsTest, NullOrWrongSizedBlocksAreIgnored) {
  module_initialize(nullptr, 8);
  EXPECT_EQ(gSize, 20.0);
  for (const int32 size : {4, 0, 16, -8}) {
    void* block = BlockOf(std::bit_cast<uint64>(99.0));
    module_initialize(block, size);
    EXPECT_EQ(gSize, 20.0) << size;
    // Not released by the module: still ours to use and free.
    static_cast<uint8*>(block)[0] = 1;
    std::free(block);
  }
}

TEST_F(ModuleEntryPointsTest, StopWithoutStartDoesNothing) {
  module_stop_saving();
  module_stop_saving();
  EXPECT_EQ(gAnimator, nullptr);
}

TEST_F(ModuleEntryPointsTest, SecondStartEndsTheFirstAnimator) {
  MakeScene(320, 240);
  module_start_saving(fView);
  ASSERT_NE(gAnimator, nullptr);
  const thread_id first = TAnimatorProbe::Thread(*gAnimator);
  module_start_saving(fView);
  ASSERT_NE(gAnimator, nullptr);
  DrainWindow();  // the window's own thread, started by the first animator, has its name
  thread_info info{};
  EXPECT_EQ(get_thread_info(first, &info), B_BAD_THREAD_ID) << "the first thread has ended";
  EXPECT_EQ(AnimatorThreads(1), 1);
  module_stop_saving();
  EXPECT_EQ(gAnimator, nullptr);
  EXPECT_EQ(AnimatorThreads(0), 0);
}

TEST_F(ModuleEntryPointsTest, SnapshotIsTheScreenInItsColourSpace) {
  MakeScene(200, 100, B_RGB16);
  module_start_saving(fView);
  ASSERT_NE(gAnimator, nullptr);
  BBitmap* snapshot = TAnimatorProbe::Screen(*gAnimator);
  EXPECT_EQ(snapshot->Bounds(), BRect(0, 0, 199, 99));
  EXPECT_EQ(snapshot->ColorSpace(), B_RGB16);
  EXPECT_EQ(testing_support::PixelAt(*snapshot, 150, 60), ScreenPixel(150, 60));
  module_stop_saving();
}

TEST_F(ModuleEntryPointsTest, RadiusWithoutBitmapsKeepsTheSettingAsItIs) {
  MakeScene(160, 120);
  const uint64 nan = 0x7ff80000deadbeef;
  module_initialize(BlockOf(nan), 8);
  module_start_saving(fView);
  module_stop_saving();
  void* block = nullptr;
  int32 size = 0;
  module_cleanup(&block, &size);
  EXPECT_EQ(BitsOf(block), nan);
  std::free(block);
  EXPECT_EQ(ViewPixel(80, 60), 0u) << "the period painted the view black";
}

}  // namespace
