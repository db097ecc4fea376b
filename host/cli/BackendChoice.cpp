/*
 * Settles which back end a run uses from the parsed options and a snapshot of three environment
 * variables. ChooseBackend takes that snapshot as an argument and reads no environment itself, so
 * its result depends on its inputs alone. Conflicts between options are refused before a default
 * is picked, and --output is tested last because it needs the final choice.
 */
#include "BackendChoice.h"

#include <cstdlib>

namespace host {
namespace {

// An unset variable and an empty one both become "", so callers need just one test.
std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

}  // namespace

std::optional<unsigned long> XScreenSaverWindow() {
  const std::string value = Variable("XSCREENSAVER_WINDOW");
  if (value.empty()) return std::nullopt;
  return ParseWindowId(value);
}

BackendEnvironment BackendEnvironment::Current() {
  return {Variable("WAYLAND_DISPLAY"), Variable("DISPLAY"), Variable("XSCREENSAVER_WINDOW")};
}

std::optional<Backend> ChooseBackend(const Options& options, const BackendEnvironment& environment,
                                     std::string& error) {
  // Includes --area and a saver window, but these only steer the default: an explicit --backend
  // wayland overrides them, while --root or --window-id with it is an error.
  const bool x11Host = options.root || options.windowId || options.area || !environment.saverWindow.empty();
  std::optional<Backend> chosen = options.backend;
  if (options.headless) {
    if (chosen && *chosen != Backend::Headless) {
      error = "--headless cannot go with another --backend";
      return std::nullopt;
    }
    chosen = Backend::Headless;
  }
  if ((options.root || options.windowId) && chosen && *chosen != Backend::X11) {
    error = "--root and --window-id draw in X11 windows: they go with --backend x11 only";
    return std::nullopt;
  }
  if (!chosen) {
    // Asking for a window with neither display variable set still picks X11, not a silent run
    // without a display.
    const bool wantsDisplay = options.window || options.fullscreen;
    if (x11Host) chosen = Backend::X11;
    else if (!environment.waylandDisplay.empty()) chosen = Backend::Wayland;
    else if (!environment.display.empty() || wantsDisplay) chosen = Backend::X11;
    else chosen = Backend::Headless;
  }
  if (!options.outputs.empty() && *chosen != Backend::Wayland) {
    error = "--output chooses a Wayland output: it goes with the Wayland back end only";
    return std::nullopt;
  }
  return chosen;
}

}  // namespace host
