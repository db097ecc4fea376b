// The runs of zulp in a window on a display, whatever its back end: a
// saving period until input, a signal or the end asked for, and the
// preferences window until it is closed. The back end's run (X11Run,
// WaylandRun) makes the display, its picture and the window first.
#pragma once

#include "Display.h"
#include "HostSession.h"
#include "Options.h"

#include <memory>

namespace host {

// A saving period in the window, whose bounds are the main screen's; with
// the display installed and the stop signals blocked. `lostMessage` says
// how the window can be lost. Returns the exit status.
int RunSaverInWindow(const Options& options, HostSession& session,
                     std::unique_ptr<display::DisplayWindow> window, BRect bounds, const char* lostMessage);

// The preferences window (Preferences::kWindowBounds), until it is closed
// or lost.
int RunPreferencesInWindow(const Options& options, HostSession& session,
                           std::unique_ptr<display::DisplayWindow> window, const char* lostMessage);

}  // namespace host
