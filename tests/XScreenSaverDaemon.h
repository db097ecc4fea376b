// xscreensaver's own daemon as the host of a test's zulp.
#pragma once

#include "BoundedCommand.h"
#include "Eventually.h"
#include "ProgramRunner.h"
#include "XServer.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

// The real xscreensaver daemon on a server of the test's own, with zulp
// (the build's, copied where the daemon's user can run it) as its one hack,
// started as `zulp --root`; it is told to exit when the test ends.
class XScreenSaverDaemon {
 public:
  // False with the reason in `why` when it cannot be had here.
  bool Start(XServer& server, ProgramRunner& runner, std::string& why) {
    fRunner = &runner;
    // xscreensaver launches no hack as root: it runs as the user scripts/setup makes for the tests.
    std::string user;
    if (geteuid() == 0) {
      user = "zulptest";
      if (!RunBounded("id zulptest >/dev/null 2>&1")) {
        why = "no user zulptest: run scripts/setup test";
        return false;
      }
    }
    // zulp, its image and library where that user can reach them.
    const std::filesystem::path bin = runner.Root() / "bin";
    fHome = runner.Root() / "home";
    const std::filesystem::path build = std::filesystem::path(ZULP_PROGRAM).parent_path();
    std::filesystem::create_directories(fHome);
    std::filesystem::create_directories(bin);
    std::filesystem::copy(build / "zulp", bin / "zulp");
    std::filesystem::copy(build / "add-ons", bin / "add-ons", std::filesystem::copy_options::recursive);
    std::filesystem::copy(build / "lib", bin / "lib", std::filesystem::copy_options::recursive);
    fZulp = (bin / "zulp").string();
    std::ofstream(fHome / ".xscreensaver") << "mode: one\nselected: 0\nlock: False\nfade: False\nunfade: False\n"
                                              "splash: False\ngrabDesktopImages: True\nchooseRandomImages: False\n"
                                              "timeout: 0:30:00\nprograms: \"Zulp\" "
                                           << fZulp << " --root \\n\n";
    // A size stored by an earlier --config, which the daemon's run must not take.
    std::filesystem::create_directories(fHome / ".config" / "zulp");
    std::ofstream(fHome / ".config" / "zulp" / "Zulp.settings", std::ios::binary) << kSeven;
    std::filesystem::permissions(fHome / ".config" / "zulp", std::filesystem::perms::owner_all);
    if (!user.empty() && !RunBounded("chown -R " + user + " " + runner.Root().string())) {
      why = "cannot give the test's folder to " + user;
      return false;
    }
    const std::string as = user.empty() ? "" : "runuser -u " + user + " -- ";
    const std::string environment = "env DISPLAY=" + server.Name() + " HOME=" + fHome.string() + " ";
    const std::string daemon = as + environment + "xscreensaver -no-splash >" + (runner.Root() / "daemon.log").string() +
                               " 2>&1 & echo $! >" + (runner.Root() / "daemon.pid").string();
    if (!RunBounded(daemon)) {
      why = "xscreensaver did not start";
      return false;
    }
    fCommand = as + environment + "xscreensaver-command ";
    if (!Eventually([&] { return RunBounded(fCommand + "-version >/dev/null 2>&1"); }, 100)) {
      why = "xscreensaver does not answer: " + ReadWholeFile(runner.Root() / "daemon.log");
      return false;
    }
    return true;
  }

  ~XScreenSaverDaemon() {
    if (fRunner == nullptr) return;
    const std::string pid = ReadWholeFile(fRunner->Root() / "daemon.pid");
    RunBounded(fCommand + "-exit >/dev/null 2>&1");
    if (!pid.empty()) kill(pid_t(std::stoi(pid)), SIGTERM);
  }

  bool Command(const std::string& what) { return RunBounded(fCommand + what + " >/dev/null"); }
  [[nodiscard]] const std::string& Zulp() const { return fZulp; }
  [[nodiscard]] std::string Log() const { return ReadWholeFile(fRunner->Root() / "daemon.log"); }
  [[nodiscard]] std::string StoredSettings() const {
    return ReadWholeFile(fHome / ".config" / "zulp" / "Zulp.settings");
  }

  static inline const std::string kSeven = std::string("\0\0\0\0\0\0\x1c\x40", 8);  // a stored 7.0

 private:
  ProgramRunner* fRunner = nullptr;
  std::filesystem::path fHome;
  std::string fZulp, fCommand;
};
