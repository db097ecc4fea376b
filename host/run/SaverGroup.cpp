#include "SaverGroup.h"

#include "BackendChoice.h"
#include "ChildProcess.h"
#include "StopSignals.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace host {
namespace {

// How long the savers have to end once asked: well within the stop deadline.
constexpr bigtime_t kEndGrace = 50000;
// How often the keyboard is asked for again while another client holds it.
constexpr int kKeyboardRetryMs = 100;

struct Saver {
  std::string screen;
  std::vector<std::string> place;  // what names its screen to it: the same screen, the same words
  std::string display;
  BRect bounds;                    // and the screen as it was made for it
  int32 scale = 1;
  ChildProcess process;

  [[nodiscard]] bool Serves(const TargetScreen& target) const {
    return place == target.saverArguments && display == target.saverDisplay && bounds == target.bounds &&
           scale == target.scale;
  }
};

std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// What every saver is started with: the run's own options, but for the
// settings (read here, once), and what names its screen.
std::vector<std::string> CommonArguments(const Options& options, Backend backend, std::optional<double> radius) {
  std::vector<std::string> words = {"--backend", backend == Backend::Wayland ? "wayland" : "x11",
                                    options.root ? "--root" : "--fullscreen", "--saver-of",
                                    std::to_string(getpid())};
  if (radius) words.insert(words.end(), {"--size", Number(*radius)});
  if (options.depth != 0) words.insert(words.end(), {"--depth", std::to_string(options.depth)});
  if (!options.image.empty()) words.insert(words.end(), {"--image", options.image});
  if (!options.module.empty()) words.insert(words.end(), {"--module", options.module});
  if (options.frames) words.insert(words.end(), {"--frames", std::to_string(*options.frames)});
  if (options.fps) words.push_back("--fps");
  if (options.stats) words.push_back("--stats");
  return words;
}

}  // namespace

RunOutcome RunSaverGroup(RunTarget& target, const Options& options, HostSession& session) {
  RunOutcome outcome;
  const std::optional<double> radius = options.size ? options.size : session.StoredRadius();
  const std::vector<std::string> common = CommonArguments(options, target.backend, radius);
  const bigtime_t started = system_time();
  std::vector<std::unique_ptr<Saver>> savers;
  int startedCount = 0;

  auto start = [&](const TargetScreen& screen) {
    auto saver = std::make_unique<Saver>();
    saver->screen = screen.name;
    saver->place = screen.saverArguments;
    saver->display = screen.saverDisplay;
    saver->bounds = screen.bounds;
    saver->scale = screen.scale;
    ChildProcess::Setup setup;
    setup.program = "/proc/self/exe";
    setup.name = "zulp";
    setup.arguments = common;
    setup.arguments.insert(setup.arguments.end(), screen.saverArguments.begin(), screen.saverArguments.end());
    if (options.seed) setup.arguments.insert(setup.arguments.end(), {"--seed", std::to_string(*options.seed + unsigned(startedCount))});
    // --out is the first screen's view.
    if (!options.out.empty() && startedCount == 0) setup.arguments.insert(setup.arguments.end(), {"--out", options.out});
    if (options.seconds) {
      const double left = std::max(0.0, *options.seconds - double(system_time() - started) / 1e6);
      setup.arguments.insert(setup.arguments.end(), {"--seconds", Number(left)});
    }
    if (!screen.saverDisplay.empty()) setup.environment = EnvironmentWith("DISPLAY", screen.saverDisplay);
    setup.deathSignal = SIGTERM;  // it ends, in order, with this zulp
    std::string problem;
    if (!saver->process.Start(setup, problem)) {
      Report("cannot start the saver for " + screen.name + ": " + problem);
      outcome.failed = true;
      return;
    }
    ++startedCount;
    savers.push_back(std::move(saver));
  };
  // A stop signal goes on to every saver as it came; otherwise they are asked with SIGTERM.
  auto endAll = [&] {
    const int signal = outcome.signal != 0 ? outcome.signal : SIGTERM;
    for (auto& saver : savers) saver->process.Signal(signal);
    for (auto& saver : savers) saver->process.End(kEndGrace, signal);
  };
  auto running = [&](const TargetScreen& screen) {
    return std::any_of(savers.begin(), savers.end(), [&](const auto& saver) {
      return saver->Serves(screen) && saver->process.Running();
    });
  };

  bool displayGone = false;  // said once, here, for every saver
  bool windowLost = false;   // the same
  for (const TargetScreen& screen : target.screens) start(screen);
  for (;;) {
    if ((outcome.signal = StopSignals::Take()) != 0) break;
    // A saver that ended: its own end (its screen gone), or everyone's.
    bool over = false;
    for (auto& saver : savers) {
      int status = 0;
      if (!saver->process.Running() || !saver->process.Reap(status)) continue;
      if (WIFEXITED(status) && WEXITSTATUS(status) == kScreenGoneStatus) {
        // A compositor closes a saver's window when its output goes: that
        // saver ends alone. An X server never does: one was closed under it.
        if (target.backend == Backend::Wayland) continue;
        windowLost = true;
      }
      over = true;
      if (WIFEXITED(status) && WEXITSTATUS(status) == kDisplayGoneStatus) {
        displayGone = true;
      } else if (WIFEXITED(status) && WEXITSTATUS(status) != 0) {
        outcome.failed = true;  // it said why
      }
      if (WIFSIGNALED(status)) {
        Report("the saver for " + saver->screen + " was ended by signal " + std::to_string(WTERMSIG(status)));
        outcome.failed = true;
      }
    }
    if (over) break;
    // Those whose screens went are done with: screens may come and go all day.
    std::erase_if(savers, [](const auto& saver) { return !saver->process.Running(); });
    if (savers.empty() && !target.watch) break;

    std::vector<pollfd> fds = {{StopSignals::NoticeDescriptor(), POLLIN, 0},
                               {target.watch ? target.watch->Descriptor() : -1, POLLIN, 0}};
    for (auto& saver : savers) {
      if (saver->process.Running()) fds.push_back({saver->process.Descriptor(), POLLIN, 0});
    }
    const bool keyboardHeld = !target.watch || target.watch->HoldKeyboard();
    poll(fds.data(), nfds_t(fds.size()), keyboardHeld ? -1 : kKeyboardRetryMs);
    if (target.watch && (fds[1].revents & (POLLIN | POLLHUP | POLLERR))) {
      if (!target.watch->Update()) {
        displayGone = true;
        break;
      }
      if (target.watch->KeyCame()) break;  // as a saver's own input ends them all
      // Screens that went, moved or changed end their savers, before new
      // ones take their pictures of the screen; new ones get theirs.
      const std::vector<TargetScreen> screens = target.watch->Screens();
      for (auto& saver : savers) {
        const bool there =
            std::any_of(screens.begin(), screens.end(), [&](const TargetScreen& screen) { return saver->Serves(screen); });
        // Ended here and now, so its end is nobody else's.
        if (!there) saver->process.End(kEndGrace);
      }
      for (const TargetScreen& screen : screens) {
        if (!running(screen)) start(screen);
      }
    }
  }
  endAll();
  if ((displayGone || windowLost) && !outcome.signal) outcome.signal = StopSignals::Arrived();
  if ((displayGone || windowLost) && !outcome.signal) {
    Report((displayGone ? target.goneMessage : target.lostMessage) + kSavingStopped);
    outcome.failed = true;
  }
  return outcome;
}

}  // namespace host
