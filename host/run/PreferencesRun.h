// The preferences run, the same over every back end: the settings panel
// beside its live preview in the target's window. On a display it runs
// until the window is closed (or q, Esc, --seconds, a stop signal), the
// preview starting again at the new size whenever the slider is let go;
// with no display, the panel is written at once (--out, else
// zulp-panel.png), and with --preview-out the preview after --frames N.
// The panel's value is stored at the end.
#pragma once

#include "HostSession.h"
#include "Options.h"
#include "RunTarget.h"
#include "SavingPeriod.h"

namespace host {

RunOutcome RunPreferences(RunTarget& target, const Options& options, HostSession& session);

}  // namespace host
