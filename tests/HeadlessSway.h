// A sway compositor of the test's own: headless (no screen, no input
// devices, pixman's software renderer), in a runtime folder of its own, with
// a known picture as every output's background. sway refuses to run as root,
// so under root it runs as the tests' user zulptest (made by scripts/setup
// test). Stopped with the test.
#pragma once

#include "BoundedCommand.h"
#include "PixelBuffer.h"
#include "PngFile.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

class HeadlessSway {
 public:
  // False with the reason in `why` when sway cannot be had here.
  bool Start(int width, int height, const std::function<uint32_t(int, int)>& background, std::string& why) {
    fWidth = width;
    fHeight = height;
    if (!RunBounded("command -v sway >/dev/null && command -v swaybg >/dev/null && command -v grim >/dev/null")) {
      why = "sway, swaybg or grim is not installed: run scripts/setup test";
      return false;
    }
    uid_t uid = getuid();
    gid_t gid = getgid();
    if (uid == 0) {
      const passwd* user = getpwnam("zulptest");
      if (user == nullptr) {
        why = "no user zulptest to run sway as: run scripts/setup test";
        return false;
      }
      uid = user->pw_uid;
      gid = user->pw_gid;
    }
    char pattern[] = "/tmp/zulp-sway-XXXXXX";
    if (mkdtemp(pattern) == nullptr) return false;
    fFolder = pattern;
    // The picture, seen on the screen exactly: stretched to the output's own size.
    render::PixelBuffer picture;
    picture.Allocate(width, height, B_RGB32);
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(picture.View().Row(y));
      for (int x = 0; x < width; ++x) row[x] = 0xff000000u | background(x, y);
    }
    std::string error;
    if (!host::WritePng((fFolder / "background.png").string(), picture.View(), error)) {
      why = error;
      return false;
    }
    std::ofstream(fFolder / "config") << "output HEADLESS-1 resolution " << width << "x" << height << "\n"
                                      << "output * bg " << (fFolder / "background.png").string() << " stretch\n"
                                      << "default_border none\ndefault_floating_border none\n";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(fFolder)) {
      if (chown(entry.path().c_str(), uid, gid) != 0) return false;
    }
    if (chown(fFolder.c_str(), uid, gid) != 0) return false;

    const std::string runtime = "XDG_RUNTIME_DIR=" + fFolder.string(), home = "HOME=" + fFolder.string();
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", runtime, home, "WLR_BACKENDS=headless",
                                            "WLR_RENDERER=pixman", "WLR_LIBINPUT_NO_DEVICES=1"};
    const std::string config = (fFolder / "config").string(), log = (fFolder / "sway.log").string();
    // Made before fork: the child of a process with threads may only call what is safe after it.
    std::vector<char*> envp;
    for (std::string& variable : environment) envp.push_back(variable.data());
    envp.push_back(nullptr);
    fCompositor = fork();
    if (fCompositor == 0) {
      // A process group of its own, with swaybg and whatever else it starts: all go with it.
      setpgid(0, 0);
      if (uid != getuid() && (setgroups(0, nullptr) != 0 || setgid(gid) != 0 || setuid(uid) != 0)) _exit(126);
      dup2(open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
      dup2(open("/dev/null", O_WRONLY), 1);
      execle("/usr/bin/sway", "sway", "-c", config.c_str(), static_cast<char*>(nullptr), envp.data());
      _exit(127);
    }
    if (fCompositor > 0) {
      setpgid(fCompositor, fCompositor);
      fGroup = fCompositor;
    }
    // Up once its socket is there and the background is on the screen.
    for (int attempt = 0; attempt < 200; ++attempt) {
      for (const auto& entry : std::filesystem::directory_iterator(fFolder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("wayland-", 0) == 0 && entry.is_socket()) fSocket = name;
      }
      if (!fSocket.empty()) {
        const std::vector<uint32_t> shot = Screenshot();
        if (!shot.empty() && shot[size_t(height / 2) * size_t(width) + size_t(width / 2)] == background(width / 2, height / 2)) {
          return true;
        }
      }
      if (waitpid(fCompositor, nullptr, WNOHANG) == fCompositor) {
        fCompositor = -1;
        break;
      }
      usleep(50000);
    }
    why = "sway did not come up with its background; its log:\n" + ReadLog();
    return false;
  }

  ~HeadlessSway() {
    Kill(SIGTERM);
    // What it started and left behind (swaybg, after a SIGKILL of sway) goes too.
    if (fGroup > 0) kill(-fGroup, SIGKILL);
    if (!fFolder.empty()) std::filesystem::remove_all(fFolder);
  }

  // Ends the compositor with a signal, and waits for it, at most ten seconds.
  void Kill(int signal) {
    if (fCompositor <= 0) return;
    kill(fCompositor, signal);
    for (int waited = 0; waited < 1000; ++waited) {
      if (waitpid(fCompositor, nullptr, WNOHANG) == fCompositor) {
        fCompositor = -1;
        return;
      }
      usleep(10000);
    }
    kill(fCompositor, SIGKILL);
    waitpid(fCompositor, nullptr, 0);
    fCompositor = -1;
  }

  // The variables a client needs to find this compositor.
  [[nodiscard]] std::string RuntimeFolder() const { return fFolder.string(); }
  [[nodiscard]] const std::string& Socket() const { return fSocket; }
  [[nodiscard]] int Width() const { return fWidth; }
  [[nodiscard]] int Height() const { return fHeight; }

  // The output as 0xRRGGBB values, row by row, taken with grim; empty when it failed.
  std::vector<uint32_t> Screenshot() {
    const std::string file = (fFolder / "shot.png").string();
    if (!RunClient("grim -l 0 " + file)) return {};
    render::PixelBuffer pixels;
    std::string error;
    if (!host::ReadPng(file, pixels, error)) return {};
    std::vector<uint32_t> shot;
    for (int y = 0; y < pixels.View().height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(pixels.View().Row(y));
      for (int x = 0; x < pixels.View().width; ++x) shot.push_back(row[x] & 0xffffff);
    }
    return shot;
  }

  // Runs a client of the compositor (grim, wtype) through the shell, for at
  // most twenty seconds; true when it succeeded.
  bool RunClient(const std::string& command) {
    const std::string line = "env XDG_RUNTIME_DIR=" + fFolder.string() + " WAYLAND_DISPLAY=" + fSocket + " " +
                             command + " 2>>" + (fFolder / "clients.log").string();
    return RunBounded(line, 20);
  }

  [[nodiscard]] std::string ReadLog() const {
    std::ifstream in(fFolder / "sway.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

 private:
  std::filesystem::path fFolder;
  std::string fSocket;
  pid_t fCompositor = -1;
  pid_t fGroup = -1;
  int fWidth = 0, fHeight = 0;
};
