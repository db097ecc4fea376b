// Which display zulp runs on: --backend when given; X11 for the ways X11
// hosts start a hack (--root, --window-id, $XSCREENSAVER_WINDOW); else
// Wayland where $WAYLAND_DISPLAY names a compositor, X11 where $DISPLAY
// names a server, and no display with neither.
#pragma once

#include "Options.h"

#include <optional>
#include <string>

namespace host {

struct BackendEnvironment {
  std::string waylandDisplay, display, saverWindow;
  // From this process's environment.
  [[nodiscard]] static BackendEnvironment Current();
};

// The window id in $XSCREENSAVER_WINDOW, when xscreensaver started us on
// its window; none when it is unset, empty or no window id.
[[nodiscard]] std::optional<unsigned long> XScreenSaverWindow();

// None with a one-line message when the options ask for two different back ends.
std::optional<Backend> ChooseBackend(const Options& options, const BackendEnvironment& environment,
                                     std::string& error);

}  // namespace host
