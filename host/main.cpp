// zulp: runs a screen-saver module. Bad input ends it with a one-line
// message naming the problem and exit status 2, before anything is written.
#include "BackendChoice.h"
#include "HeadlessRun.h"
#include "HostSession.h"
#include "Options.h"
#include "ReplacementFile.h"
#include "RunStats.h"
#include "TextEngine.h"
#include "WaylandRun.h"
#include "X11Run.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int BadInput(const std::string& message) {
  std::fprintf(stderr, "zulp: %s\n", message.c_str());
  return 2;
}

// A picture is written at the end of a run: the place for it is tried now,
// so that no run ends with its picture lost.
bool CheckWritablePlace(const std::string& file, std::string& error) {
  if (file.empty()) return true;
  const std::filesystem::path parent = std::filesystem::absolute(file).parent_path();
  if (!std::filesystem::is_directory(parent)) {
    error = "cannot write '" + file + "': folder '" + parent.string() + "' does not exist";
    return false;
  }
  if (std::filesystem::is_directory(file)) {
    error = "cannot write '" + file + "': it is a folder";
    return false;
  }
  // A device, a FIFO or a socket is never replaced by a picture.
  const std::filesystem::file_status existing = std::filesystem::symlink_status(file);
  if (std::filesystem::exists(existing) && !std::filesystem::is_regular_file(existing) &&
      !std::filesystem::is_symlink(existing)) {
    error = "cannot write '" + file + "': it is not a regular file";
    return false;
  }
  // An unnamed file tells without leaving anything behind, whatever ends zulp meanwhile.
  const int unnamed = open(parent.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed >= 0) {
    close(unnamed);
    return true;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    error = "cannot write '" + file + "': " + std::strerror(errno);
    return false;
  }
  host::ReplacementFile trial;  // a file system without unnamed files: a named one, removed again at once
  std::string reason;
  if (!trial.Open(file, host::ReplacementFile::Access::AsUmaskAllows, reason)) {
    error = "cannot write '" + file + "': " + reason;
    return false;
  }
  return true;
}

// The folder --record writes into: there already, or to be made in a folder that is.
bool CheckRecordFolder(const std::string& folder, std::string& error) {
  if (folder.empty()) return true;
  if (std::filesystem::exists(folder) && !std::filesystem::is_directory(folder)) {
    error = "cannot record into '" + folder + "': it is not a folder";
    return false;
  }
  if (!std::filesystem::exists(folder)) return true;  // made at the start of the run, which says so if it cannot
  std::string trialError;
  if (!CheckWritablePlace((std::filesystem::path(folder) / "frame-000000.png").string(), trialError)) {
    error = "cannot record into '" + folder + "': " + trialError.substr(trialError.rfind(": ") + 2);
    return false;
  }
  return true;
}

}  // namespace

// fontconfig keeps its configuration for the life of the process; in a build
// with LeakSanitizer that is no leak to end the program with.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

int main(int argc, char** argv) {
  host::NoteProgramStart();
  host::Options options;
  std::string error;
  if (!host::ParseOptions(std::vector<std::string>(argv + 1, argv + argc), options, error)) return BadInput(error);
  if (options.help) {
    std::fputs(host::HelpText().c_str(), stdout);
    return 0;
  }
  if (options.version) {
    std::printf("zulp 1.2\n");
    return 0;
  }
  // --root with --window-id is how xscreensaver's dialog runs its preview: the given window.
  const int modes = int(options.window) + int(options.fullscreen) + int(options.root || bool(options.windowId));
  if (modes > 1) return BadInput("choose one of --window, --fullscreen, --root and --window-id");
  if (modes > 0 && (options.headless || options.backend == host::Backend::Headless)) {
    return BadInput("--headless cannot go with a display mode");
  }
  const std::optional<host::Backend> backend =
      host::ChooseBackend(options, host::BackendEnvironment::Current(), error);
  if (!backend) return BadInput(error);
  const bool onDisplay = *backend != host::Backend::Headless;
  if (options.every != 1 && options.record.empty()) return BadInput("--every goes with --record");
  if (onDisplay) {
    // The display gives the screen, and frames go to the screen, not to files.
    for (const auto& [given, name] : {std::pair{!options.record.empty(), "--record"},
                                      std::pair{options.screenWidth > 0, "--screen"}}) {
      if (given) return BadInput(std::string(name) + " needs --headless: on a display the screen is the display's");
    }
    if (*backend == host::Backend::X11 && !host::CheckSaverWindow(options, error)) return BadInput(error);
  }
  if (!CheckWritablePlace(onDisplay ? options.out : host::HeadlessOutPath(options), error) ||
      !CheckRecordFolder(options.record, error)) {
    return BadInput(error);
  }

  host::ScreenContents contents;
  if (!options.previewOut.empty() && (!options.config || onDisplay)) {
    return BadInput("--preview-out goes with --config and --headless");
  }
  if (!CheckWritablePlace(options.previewOut, error)) return BadInput(error);
  if (!host::LoadScreenContents(options, contents, error)) return BadInput(error);
  host::HostSession session;
  if (!session.Open(options, error)) return BadInput(error);

  // The panel and the frame-rate line need their fonts.
  if (options.config || options.fps) {
    std::string problem;
    if (render::CheckFonts(&problem) != 0) {
      std::fprintf(stderr, "zulp: %s\n", problem.c_str());
      return 1;
    }
  }

  // Each run blocks the stop signals before its first thread starts; until
  // then they end zulp at once.
  switch (*backend) {
    case host::Backend::X11:
      return options.config ? host::RunConfigOnX11(options, session, contents)
                            : host::RunSaverOnX11(options, session, contents);
    case host::Backend::Wayland:
      return options.config ? host::RunConfigOnWayland(options, session, contents)
                            : host::RunSaverOnWayland(options, session, contents);
    case host::Backend::Headless:
      break;
  }
  return options.config ? host::RunConfigHeadless(options, session, contents)
                        : host::RunSaverHeadless(options, session, contents);
}
