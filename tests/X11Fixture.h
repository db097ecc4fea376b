// zulp against an Xvfb of the test's own, 1280 x 1024 at 24 bits with the
// desktop painted, and the looks at its screen that the X11 tests share.
#pragma once

#include "DiscCheck.h"
#include "Eventually.h"
#include "PngFile.h"
#include "ProgramRunner.h"
#include "XServer.h"

#include "OS.h"
#include "PixelBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// Looks at the screen until the disc's area is within `allowed` pixels of
// the expected, for at most ten seconds, and gives what it saw last: a slow
// machine draws late, and a screenshot taken between a present's fill and
// its image shows the disc short of the strip it moved over.
template <typename Expected>
DiscCheck WatchDisc(XServer& server, int left, int top, int right, int bottom, Expected expected, int tolerance,
                    double area, double allowed) {
  DiscCheck check;
  for (int attempt = 0; attempt < 50; ++attempt) {
    check = CheckDisc(server.Screenshot(), server.Width(), left, top, right, bottom, expected, tolerance);
    if (std::fabs(check.lit - area) <= allowed && check.wrong <= check.lit / 50) return check;
    snooze(200000);
  }
  return check;
}

// The writes a process has made so far (each present is one on its drawing connection).
inline long WritesOf(pid_t process) {
  std::ifstream io("/proc/" + std::to_string(process) + "/io");
  for (std::string word; io >> word;) {
    long value = 0;
    io >> value;
    if (word == "syscw:") return value;
  }
  return -1;
}

// How many pixels of the screen show something other than the desktop, as
// soon as the screen has none or within a second.
inline int PixelsOffTheDesktop(XServer& server) {
  int off = 0;
  Eventually([&] {
    const std::vector<uint32_t> shot = server.Screenshot();
    off = 0;
    for (int y = 0; y < server.Height(); ++y)
      for (int x = 0; x < server.Width(); ++x)
        off += shot[size_t(y) * size_t(server.Width()) + size_t(x)] != XServer::DesktopColour(x, y);
    return off == 0;
  }, 10);
  return off;
}

// The server, its desktop painted, and a runner whose zulps find it.
class X11Fixture : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fServer.Start(1280, 1024, 24)) << "Xvfb did not start";
    fServer.PaintDesktop();
    fRunner.environment["DISPLAY"] = fServer.Name();
  }

  // Waits until the named window is up and the saver has drawn a while.
  ::Window WaitForWindow(const char* name) {
    for (int attempt = 0; attempt < 500; ++attempt) {
      if (const ::Window window = fServer.FindWindow(name)) {
        XWindowAttributes attributes{};
        if (fServer.Attributes(window, attributes) && attributes.map_state == IsViewable) return window;
      }
      snooze(10000);
    }
    return 0;
  }

  ProgramResult Finish(pid_t child) { return fRunner.Finish(child); }

  // The user's choice, as xscreensaver-getimage reads it from a home of the
  // test's own: a picture from a folder, all orange.
  void ChooseAnOrangePicture() {
    const std::filesystem::path pictures = fRunner.Root() / "pictures";
    std::filesystem::create_directories(pictures);
    render::PixelBuffer orange;
    // (The helper passes over pictures smaller than 500 pixels a side.)
    ASSERT_EQ(orange.Allocate(1280, 1024, B_RGB32), 0);
    for (int32 y = 0; y < 1024; ++y) std::fill_n(reinterpret_cast<uint32*>(orange.View().Row(y)), 1280, 0xffff8000u);
    std::string error;
    ASSERT_TRUE(host::WritePng((pictures / "orange.png").string(), orange.View(), error)) << error;
    std::ofstream(fRunner.Root() / ".xscreensaver") << "grabDesktopImages: False\nchooseRandomImages: True\n"
                                                        "imageDirectory: " << pictures.string() << "\n";
    fRunner.environment["HOME"] = fRunner.Root().string();
  }

  XServer fServer;
  ProgramRunner fRunner;
};
