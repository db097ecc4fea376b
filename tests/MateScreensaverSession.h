// mate-screensaver's daemon as the host of a test's zulp, with Zulp chosen
// as its one theme and an orange picture as the image it hands its hacks.
#pragma once

#include "BoundedCommand.h"
#include "Eventually.h"
#include "PixelBuffer.h"
#include "PngFile.h"
#include "ProgramRunner.h"
#include "SessionNamespace.h"
#include "XServer.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

// mate-screensaver runs only hacks from its known folders: in a mount
// namespace of the session's own, this build's zulp is laid over
// /usr/libexec/xscreensaver, where the package installs it. The daemon runs
// as the unprivileged user scripts/setup makes, in a D-Bus session of its
// own, and activates the saver as soon as it answers. The session ends with
// the object, or on End.
class MateScreensaverSession {
 public:
  static constexpr uint32_t kPicture = 0xff8000;

  // False with the reason in `why` when the session cannot be had here.
  bool Start(XServer& server, ProgramRunner& runner, std::string& why) {
    if (geteuid() != 0) {
      why = "the daemon's mount namespace needs root: run the tests as root, after scripts/setup test";
      return false;
    }
    if (!RunBounded("command -v mate-screensaver >/dev/null && id zulptest >/dev/null 2>&1")) {
      why = "no mate-screensaver or no user zulptest: run scripts/setup test";
      return false;
    }
    fRoot = runner.Root();
    const std::filesystem::path upper = fRoot / "upper", home = fRoot / "home";
    const std::filesystem::path build = std::filesystem::path(ZULP_PROGRAM).parent_path();
    for (const char* folder : {"upper", "overlay-work", "home/pictures", "run", "share/applications/screensavers"}) {
      std::filesystem::create_directories(fRoot / folder);
    }
    std::filesystem::copy(build / "zulp", upper / "zulp");
    std::filesystem::copy(build / "add-ons", upper / "add-ons", std::filesystem::copy_options::recursive);
    std::filesystem::copy(build / "lib", upper / "lib", std::filesystem::copy_options::recursive);
    // The entry the package installs, as the build made it.
    std::filesystem::copy(build / "install" / "zulp.desktop", fRoot / "share/applications/screensavers/zulp.desktop");
    // The picture, uniform so that it shows the same however the image helper scales it.
    // (The helper passes over pictures smaller than 500 pixels a side.)
    render::PixelBuffer orange;
    if (orange.Allocate(1280, 1024, B_RGB32) != 0 ||
        !host::WritePng((home / "pictures" / "orange.png").string(), Filled(orange, 0xff000000u | kPicture), why)) {
      if (why.empty()) why = "no memory for the picture";
      return false;
    }
    std::ofstream(home / ".xscreensaver") << "grabDesktopImages: False\nchooseRandomImages: True\nimageDirectory: "
                                          << (home / "pictures").string() << "\n";
    std::ofstream(fRoot / "mate.sh") << "gsettings set org.mate.screensaver mode single\n"
                                        "gsettings set org.mate.screensaver themes \"['screensavers-zulp']\"\n"
                                        "gsettings set org.mate.screensaver lock-enabled false\n"
                                        "mate-screensaver --no-daemon >" << DaemonLogFile().string() << " 2>&1 &\n"
                                        "for i in $(seq 100); do mate-screensaver-command --query >/dev/null 2>&1 && break; sleep 0.1; done\n"
                                        "mate-screensaver-command --activate\n"
                                        "while [ ! -e " << DoneFile().string() << " ]; do sleep 0.1; done\n"
                                        "mate-screensaver-command --deactivate\n"
                                        "sleep 1\n"
                                        "mate-screensaver-command --exit\n"
                                        "wait\n";
    std::filesystem::permissions(fRoot / "run", std::filesystem::perms::owner_all);
    if (!RunBounded("chown -R zulptest " + fRoot.string())) {
      why = "cannot give the test's folder to zulptest";
      return false;
    }
    const std::string environment = "env DISPLAY=" + server.Name() + " HOME=" + home.string() +
                                    " XDG_CONFIG_HOME=" + (home / ".config").string() +
                                    " XDG_CACHE_HOME=" + (home / ".cache").string() +
                                    " XDG_RUNTIME_DIR=" + (fRoot / "run").string() +
                                    " XDG_DATA_DIRS=" + (fRoot / "share").string() + ":/usr/share XDG_CURRENT_DESKTOP=MATE";
    const std::string session =
        "unshare -m sh -c 'mount -t overlay overlay -o lowerdir=/usr/libexec/xscreensaver,upperdir=" + upper.string() +
        ",workdir=" + (fRoot / "overlay-work").string() + " /usr/libexec/xscreensaver && exec runuser -u zulptest -- " +
        environment + " dbus-run-session -- sh " + (fRoot / "mate.sh").string() + "' >" +
        (fRoot / "session.log").string() + " 2>&1 & echo $! >" + (fRoot / "session.pid").string();
    const std::string pid = RunBounded(session) ? ReadWholeFile(fRoot / "session.pid") : "";
    if (pid.empty()) {
      why = "the session did not start: " + Log();
      return false;
    }
    fSession = pid_t(std::stoi(pid));
    if (!fNamespace.Await(fSession)) {
      why = "the session has no namespace of its own: " + Log();
      return false;
    }
    return true;
  }

  ~MateScreensaverSession() {
    if (fSession == 0) return;
    End();
    if (!Ended()) kill(fSession, SIGKILL);
  }

  // The zulps the daemon runs in this session.
  [[nodiscard]] std::vector<pid_t> Zulps() const { return fNamespace.ProcessesOf("/usr/libexec/xscreensaver/zulp"); }

  // Deactivates the saver, then lets the daemon exit.
  void End() { std::ofstream(DoneFile()) << ""; }
  // Whether the session has ended, within fifteen seconds.
  [[nodiscard]] bool Ended() const {
    return Eventually([&] { return kill(fSession, 0) != 0; }, 150);
  }

  [[nodiscard]] std::string DaemonLog() const { return ReadWholeFile(DaemonLogFile()); }
  // The daemon's log and the session's, for a failure's message.
  [[nodiscard]] std::string Log() const { return DaemonLog() + ReadWholeFile(fRoot / "session.log"); }

 private:
  static const render::Surface& Filled(render::PixelBuffer& buffer, uint32_t pixel) {
    const render::Surface& surface = buffer.View();
    for (int32 y = 0; y < surface.height; ++y) {
      std::fill_n(reinterpret_cast<uint32*>(surface.Row(y)), surface.width, pixel);
    }
    return surface;
  }
  [[nodiscard]] std::filesystem::path DaemonLogFile() const { return fRoot / "daemon.log"; }
  [[nodiscard]] std::filesystem::path DoneFile() const { return fRoot / "done"; }

  std::filesystem::path fRoot;
  pid_t fSession = 0;
  SessionNamespace fNamespace;
};
