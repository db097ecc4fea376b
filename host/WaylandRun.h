// The runs of zulp on a Wayland compositor: in a window, or full screen on
// one output as a screen saver started by the compositor's idle daemon. The
// picture is the output as `grim` takes it before the window shows, where
// the compositor lets it (the wlroots ones); otherwise the built-in one.
#pragma once

#include "HeadlessRun.h"
#include "HostSession.h"
#include "Options.h"

namespace host {

// A saving period; returns the exit status.
int RunSaverOnWayland(const Options& options, HostSession& session, const ScreenContents& contents);

// The settings panel beside its preview in a window, until it is closed.
int RunConfigOnWayland(const Options& options, HostSession& session, const ScreenContents& contents);

}  // namespace host
