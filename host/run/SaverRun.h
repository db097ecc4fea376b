// The saving run, the same over every back end: one saving period in the
// target's window until input ends it (as the target says), --frames,
// --seconds, a lost window, a new size of the host's window or a stop
// signal; then --out, and with no display the summary line. The settings
// are never written by it: only the panel changes them.
#pragma once

#include "HostSession.h"
#include "OS.h"
#include "Options.h"
#include "RunTarget.h"
#include "SavingPeriod.h"

namespace host {

RunOutcome RunSaver(RunTarget& target, const Options& options, HostSession& session);

// After a run that a new size of its window ended (RunOutcome::resized),
// the next runs over the window at the size it has then, a new saving
// period, this long after: a window dragged to its size takes many on the
// way, and each run starts with a new picture.
inline constexpr double kResizeSettleSeconds = 0.2;
// The options of the next such run: what is left of --seconds, counted from
// `began`, and of --frames after `framesSoFar`. False when nothing is left.
[[nodiscard]] bool OptionsForRunAfterResize(const Options& first, bigtime_t began, int64 framesSoFar, Options& next);

}  // namespace host
