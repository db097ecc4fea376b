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
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

class HeadlessSway {
 public:
  // False with the reason in `why` when sway cannot be had here. With a
  // parent, this sway runs inside it with the Wayland back end: its outputs
  // (WL-1, ...) are windows of the parent, floating at their own size, so
  // that closing one takes the output away, as unplugging a monitor does.
  bool Start(int width, int height, const std::function<uint32_t(int, int)>& background, std::string& why,
             double scale = 1, const HeadlessSway* parent = nullptr) {
    fParent = parent;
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
    std::string error;
    if (!WriteBackground("background.png", width, height, background, error)) {
      why = error;
      return false;
    }
    std::ofstream(fFolder / "config") << "output " << (parent != nullptr ? "*" : "HEADLESS-1") << " resolution " << width
                                      << "x" << height << " scale " << scale << "\n"
                                      << "output * bg " << (fFolder / "background.png").string() << " stretch\n"
                                      << "default_border none\ndefault_floating_border none\n"
                                      // A nested sway's outputs, should this one have any: at their own size.
                                      << "for_window [app_id=\"wlroots\"] floating enable\n";

    for (const auto& entry : std::filesystem::recursive_directory_iterator(fFolder)) {
      if (chown(entry.path().c_str(), uid, gid) != 0) return false;
    }
    if (chown(fFolder.c_str(), uid, gid) != 0) return false;

    const std::string runtime = "XDG_RUNTIME_DIR=" + fFolder.string(), home = "HOME=" + fFolder.string();
    std::vector<std::string> environment = {"PATH=/usr/bin:/bin", runtime, home, "WLR_RENDERER=pixman",
                                            "WLR_LIBINPUT_NO_DEVICES=1"};
    if (parent != nullptr) {
      environment.push_back("WLR_BACKENDS=wayland");
      environment.push_back("WLR_WL_OUTPUTS=1");
      environment.push_back("WAYLAND_DISPLAY=" + parent->RuntimeFolder() + "/" + parent->Socket());
      fOutputsMade = 1;
    } else {
      environment.push_back("WLR_BACKENDS=headless");
    }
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
    // Up once its sockets are there and the background is on the screen.
    for (int attempt = 0; attempt < 200; ++attempt) {
      for (const auto& entry : std::filesystem::directory_iterator(fFolder)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("wayland-", 0) == 0 && entry.is_socket()) fSocket = name;
        if (name.rfind("sway-ipc.", 0) == 0 && entry.is_socket()) fIpc = entry.path().string();
      }
      if (!fSocket.empty() && !fIpc.empty()) {
        const std::vector<uint32_t> shot = Screenshot();
        // At a scale of 1 or 2 the background shows exactly; at another one, resampled: then something of it.
        const uint32_t middle = shot.empty() ? 0 : shot[size_t(height / 2) * size_t(width) + size_t(width / 2)];
        if (!shot.empty() && (middle == background(width / 2, height / 2) || (scale != 1 && scale != 2 && middle != 0))) {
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

  // Adds an output of that size, scale and background (as swaymsg
  // create_output makes one, configured before it comes), and waits until it
  // is there, and with `settled` until it shows its background drawn at its
  // scale; its name, empty when it could not be had.
  std::string AddOutput(int width, int height, double scale, const std::function<uint32_t(int, int)>& background,
                        bool settled = true) {
    // sway names its outputs in turn.
    const std::string name = (fParent != nullptr ? "WL-" : "HEADLESS-") + std::to_string(++fOutputsMade);
    std::string error;
    const std::string file = name + ".png";
    if (!WriteBackground(file, width, height, background, error) ||
        !Swaymsg("output " + name + " resolution " + std::to_string(width) + "x" + std::to_string(height) + " scale " +
                 std::to_string(scale) + " bg " + (fFolder / file).string() + " stretch") ||
        !Swaymsg("create_output")) {
      return {};
    }
    std::vector<uint32_t> last;
    for (int attempt = 0; attempt < 200; ++attempt) {
      const std::vector<std::string> names = OutputNames();
      if (std::find(names.begin(), names.end(), name) != names.end()) {
        if (!settled) return name;
        // Its background, the same in two looks a little apart.
        const std::vector<uint32_t> shot = Screenshot(name);
        if (shot.size() == size_t(width) * size_t(height) && shot[size_t(height / 2) * size_t(width) + size_t(width / 2)] != 0) {
          if (shot == last) return name;
          last = shot;
        }
      }
      usleep(100000);
    }
    return {};
  }

  // With a parent: closes the output's window there, and so takes the output away.
  bool RemoveOutput(const std::string& name) {
    return fParent != nullptr && const_cast<HeadlessSway*>(fParent)->Swaymsg("[title=\"wlroots - " + name + "\"] kill");
  }

  // The outputs' names, as sway lists them.
  std::vector<std::string> OutputNames() {
    const std::string file = (fFolder / "outputs.json").string();
    std::vector<std::string> names;
    if (!RunBounded("SWAYSOCK=" + fIpc + " swaymsg -r -t get_outputs >" + file + " 2>/dev/null", 20)) return names;
    std::ifstream in(file);
    const std::string text(std::istreambuf_iterator<char>(in), {});
    for (size_t at = text.find("\"name\": \""); at != std::string::npos; at = text.find("\"name\": \"", at + 1)) {
      const size_t start = at + 9;
      names.push_back(text.substr(start, text.find('"', start) - start));
    }
    return names;
  }

  // sway's tree of outputs, workspaces and windows, as swaymsg gives it in JSON; empty when it failed.
  std::string Tree() {
    const std::string file = (fFolder / "tree.json").string();
    if (!RunBounded("SWAYSOCK=" + fIpc + " swaymsg -r -t get_tree >" + file + " 2>/dev/null", 20)) return {};
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // A command for sway, as swaymsg sends it; true when sway took it.
  bool Swaymsg(const std::string& command) {
    return RunBounded("SWAYSOCK=" + fIpc + " swaymsg '" + command + "' >/dev/null 2>>" + (fFolder / "clients.log").string(),
                      20);
  }

  // The output (the first, when none is named) as 0xRRGGBB values, row by row, taken with grim; empty when it failed.
  std::vector<uint32_t> Screenshot(const std::string& output = {}) {
    const std::string file = (fFolder / "shot.png").string();
    if (!RunClient("grim -l 0 " + (output.empty() ? std::string() : "-o " + output + " ") + file)) return {};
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
  // A picture for a background, in the folder, readable by sway's user.
  bool WriteBackground(const std::string& name, int width, int height, const std::function<uint32_t(int, int)>& colour,
                       std::string& error) {
    // An output larger than a picture may be gets its background stretched
    // from the largest one.
    width = std::min(width, int(render::PixelBuffer::kMaxDimension));
    height = std::min(height, int(render::PixelBuffer::kMaxDimension));
    render::PixelBuffer picture;
    if (picture.Allocate(width, height, B_RGB32) != 0) {
      error = "no memory for a background of " + std::to_string(width) + "x" + std::to_string(height);
      return false;
    }
    for (int y = 0; y < height; ++y) {
      auto* row = reinterpret_cast<uint32_t*>(picture.View().Row(y));
      for (int x = 0; x < width; ++x) row[x] = 0xff000000u | colour(x, y);
    }
    const std::filesystem::path path = fFolder / name;
    if (!host::WritePng(path.string(), picture.View(), error)) return false;
    chmod(path.c_str(), 0644);
    return true;
  }

  std::filesystem::path fFolder;
  std::string fSocket;
  std::string fIpc;
  int fOutputsMade = 1;  // the first comes with sway
  const HeadlessSway* fParent = nullptr;

  pid_t fCompositor = -1;
  pid_t fGroup = -1;
  int fWidth = 0, fHeight = 0;
};
