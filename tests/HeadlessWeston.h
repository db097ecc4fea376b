// A weston compositor of the test's own: headless, with pixman's renderer,
// the desktop shell and its debug protocols (for weston-screenshooter), in a
// runtime folder of its own, as the tests' user when the suite runs as root.
// weston offers no layer shell and no screen copy: a saver there is a
// full-screen toplevel that shows the built-in picture. Stopped with the test.
#pragma once

#include "BoundedCommand.h"
#include "PixelBuffer.h"
#include "PngFile.h"

#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

class HeadlessWeston {
 public:
  // False with the reason in `why` when weston cannot be had here.
  bool Start(int width, int height, std::string& why) {
    fWidth = width;
    fHeight = height;
    if (!RunBounded("command -v weston >/dev/null && command -v weston-screenshooter >/dev/null")) {
      why = "weston is not installed: run scripts/setup test";
      return false;
    }
    if (getuid() == 0) {
      if (getpwnam("zulptest") == nullptr) {
        why = "no user zulptest to run weston as: run scripts/setup test";
        return false;
      }
      fAs = "runuser -u zulptest -- ";
    }
    char pattern[] = "/tmp/zulp-weston-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return false;
    fFolder = pattern;
    if (!fAs.empty() && !RunBounded("chown zulptest " + fFolder.string())) return false;
    // In a process group of its own, with the shell it starts: all go with it.
    const std::string command = "cd " + fFolder.string() + " && exec " + fAs + "env XDG_RUNTIME_DIR=" + fFolder.string() +
                                " HOME=" + fFolder.string() +
                                " weston --backend=headless-backend.so --use-pixman --width=" + std::to_string(width) +
                                " --height=" + std::to_string(height) +
                                " --debug --no-config --shell=desktop-shell.so --socket=wayland-zulp >" +
                                (fFolder / "weston.log").string() + " 2>&1";
    const char* words[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    fCompositor = fork();
    if (fCompositor == 0) {
      setpgid(0, 0);
      execv("/bin/sh", const_cast<char* const*>(words));
      _exit(127);
    }
    setpgid(fCompositor, fCompositor);
    for (int attempt = 0; attempt < 200; ++attempt) {
      if (std::filesystem::exists(fFolder / "wayland-zulp") && !Screenshot().empty()) return true;
      usleep(50000);
    }
    why = "weston did not come up";
    return false;
  }

  ~HeadlessWeston() {
    if (fCompositor > 0) {
      kill(-fCompositor, SIGTERM);
      for (int waited = 0; waited < 500 && waitpid(fCompositor, nullptr, WNOHANG) != fCompositor; ++waited) usleep(10000);
      kill(-fCompositor, SIGKILL);
      waitpid(fCompositor, nullptr, WNOHANG);
    }
    if (!fFolder.empty()) std::filesystem::remove_all(fFolder);
  }

  [[nodiscard]] std::string RuntimeFolder() const { return fFolder.string(); }
  [[nodiscard]] std::string Socket() const { return "wayland-zulp"; }
  [[nodiscard]] int Width() const { return fWidth; }
  [[nodiscard]] int Height() const { return fHeight; }

  // The output as 0xRRGGBB values, row by row, as weston-screenshooter takes
  // it; empty when it failed.
  std::vector<uint32_t> Screenshot() {
    for (const auto& entry : std::filesystem::directory_iterator(fFolder)) {
      if (entry.path().extension() == ".png") std::filesystem::remove(entry.path());
    }
    if (!RunBounded("cd " + fFolder.string() + " && " + fAs + "env XDG_RUNTIME_DIR=" + fFolder.string() +
                        " WAYLAND_DISPLAY=wayland-zulp weston-screenshooter >/dev/null 2>&1",
                    20)) {
      return {};
    }
    for (const auto& entry : std::filesystem::directory_iterator(fFolder)) {
      if (entry.path().extension() != ".png") continue;
      render::PixelBuffer pixels;
      std::string error;
      if (!host::ReadPng(entry.path().string(), pixels, error)) return {};
      std::vector<uint32_t> shot;
      for (int y = 0; y < pixels.View().height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(pixels.View().Row(y));
        for (int x = 0; x < pixels.View().width; ++x) shot.push_back(row[x] & 0xffffff);
      }
      return shot;
    }
    return {};
  }

 private:
  std::filesystem::path fFolder;
  std::string fAs;
  pid_t fCompositor = -1;
  int fWidth = 0, fHeight = 0;
};
