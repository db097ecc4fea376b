// zulp: runs a screen-saver module. Every failure has its kind, and the kind
// alone decides the exit status, here: bad usage is refused with one line
// and status 2 before anything is written; a failure of the environment or
// at run time gives status 1; a stop signal ends zulp by that signal.
#include "BackendChoice.h"
#include "Failure.h"
#include "HostSession.h"
#include "OneLine.h"
#include "Options.h"
#include "PreferencesRun.h"
#include "RunStats.h"
#include "RunTarget.h"
#include "SaverGroup.h"
#include "SaverLock.h"
#include "SaverRun.h"
#include "StandardStreams.h"
#include "StopSignals.h"
#include "TextEngine.h"
#include "UsageChecks.h"
#include "XScreenSaverList.h"

#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <new>
#include <cstdio>
#include <string>
#include <vector>

namespace {

int Fail(const host::Failure& failure) {
  host::Report(failure);
  return host::ExitStatusOf(failure.kind);
}

}  // namespace

// fontconfig keeps its configuration for the life of the process; in a build
// with LeakSanitizer that is no leak to end the program with.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace {

int Main(int argc, char** argv) {
  // A display that closed its connection is met where it is read, not by a signal.
  std::signal(SIGPIPE, SIG_IGN);
  host::Options options;
  std::string error;
  if (!host::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) {
    return Fail(host::UsageFailure(error));
  }
  if (options.help) {
    std::fputs(host::HelpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("zulp 1.2\n");
    return 0;
  }
  if (options.addToXScreenSaver) {
    host::ListOutcome listed;
    if (!host::AddToXScreenSaverList(host::UserXScreenSaverFile(), host::kXScreenSaverDefaults, listed)) {
      return Fail(host::EnvironmentFailure(listed.message));
    }
    std::printf("%s\n", host::OneLine(listed.message).c_str());
    return 0;
  }
  const std::optional<host::Backend> backend =
      host::ChooseBackend(options, host::BackendEnvironment::Current(), error);
  if (!backend) return Fail(host::UsageFailure(error));
  if (auto failure = host::CheckUsage(options, *backend)) return Fail(*failure);
  host::ScreenContents contents;
  if (auto failure = host::LoadScreenContents(options, contents)) return Fail(*failure);
  // One saver of several ends when the zulp that started it has.
  if (options.saverOf && getppid() != pid_t(*options.saverOf)) return 0;
  // One zulp saves a compositor's outputs: one started while another does ends here.
  host::SaverLock saverLock;
  if (*backend == host::Backend::Wayland && options.fullscreen && !options.saverOf) {
    pid_t holder = 0;
    if (!saverLock.Take(host::WaylandSocketPath(std::getenv("WAYLAND_DISPLAY"), std::getenv("XDG_RUNTIME_DIR")),
                        holder)) {
      host::Report("another zulp" + (holder > 0 ? " (process " + std::to_string(holder) + ")" : std::string()) +
                   " already saves this compositor's outputs");
      return 0;
    }
  }
  host::HostSession session;
  if (!session.Open(options, error)) return Fail(host::UsageFailure(error));

  // The panel and the frame-rate line need their fonts.
  if ((options.config || options.fps) && render::CheckFonts(&error) != 0) {
    return Fail(host::EnvironmentFailure(error));
  }

  // From here on a stop signal is an event, and the run ends in order. The
  // signals are blocked before the first thread starts; until then they end
  // zulp at once, as by default.
  if (!host::StopSignals::Block(error)) return Fail(host::EnvironmentFailure(error));
  // A host that gives its window another size gets the saver over it
  // again, at that size: the target is opened anew for each run.
  host::RunOutcome outcome;
  host::Options run = options;
  const bigtime_t began = system_time();
  int64 frames = 0;
  for (;;) {
    outcome = host::RunOutcome();
    {
      host::RunTarget target;
      if (auto failure = host::OpenTarget(*backend, run, contents, target)) {
        if (!host::StopSignals::Take()) return Fail(*failure);
      } else if (!host::StopSignals::Take()) {
        outcome = options.config ? host::RunPreferences(target, run, session) : host::RunSaver(target, run, session);
      }
      display::Install(nullptr);
    }
    frames += outcome.frames;
    if (!outcome.resized || outcome.failed) break;
    // A window dragged to its size takes many on the way. The pause counts
    // in --seconds, as the time of every run does.
    if ((outcome.signal = host::StopSignals::WaitForEnd(-1, host::kResizeSettleSeconds)) != 0) break;
    if (!host::OptionsForRunAfterResize(options, began, frames, run)) break;
  }
  if (!outcome.signal) outcome.signal = host::StopSignals::Take();
  if (outcome.signal) host::StopSignals::Reraise(outcome.signal);
  if (outcome.screenGone) return host::kScreenGoneStatus;
  if (outcome.displayGone) return host::kDisplayGoneStatus;
  return outcome.failed ? host::ExitStatusOf(host::FailureKind::Runtime) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  host::NoteProgramStart();
  if (!host::OpenStandardStreams()) {
    host::Report(host::EnvironmentFailure("cannot open /dev/null in place of a closed standard stream"));
    return host::ExitStatusOf(host::FailureKind::Environment);
  }
  try {
    const int status = Main(argc, argv);
    if (const auto lost = host::StandardOutputFailure()) {
      host::Report(host::RuntimeFailure(*lost));
      return status != 0 ? status : host::ExitStatusOf(host::FailureKind::Runtime);
    }
    return status;
  } catch (const std::bad_alloc&) {
    // Nothing is stored by then but whole files: say so, and end at once,
    // whatever other threads are doing.
    host::Report(host::EnvironmentFailure("not enough memory"));
    std::fflush(stderr);
    std::_Exit(host::ExitStatusOf(host::FailureKind::Environment));
  }
}
