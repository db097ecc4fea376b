// The runs of zulp on an X display: in a window, full screen, on the root
// window or a given one, and inside xscreensaver.
#pragma once

#include "HeadlessRun.h"
#include "HostSession.h"
#include "Options.h"

#include <string>

namespace host {

// False with a message when --root is to draw on $XSCREENSAVER_WINDOW and
// that variable holds no window id.
bool CheckSaverWindow(const Options& options, std::string& error);

// A saving period on the display; returns the exit status.
int RunSaverOnX11(const Options& options, HostSession& session, const ScreenContents& contents);

// The settings panel in a window, until the window is closed.
int RunConfigOnX11(const Options& options, HostSession& session, const ScreenContents& contents);

}  // namespace host
