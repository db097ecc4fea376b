// The saving run, the same over every back end: one saving period in the
// target's window until input ends it (as the target says), --frames,
// --seconds, a lost window or a stop signal; then --out, and with no
// display the summary line. The settings are never written by it: only the
// panel changes them.
#pragma once

#include "HostSession.h"
#include "Options.h"
#include "RunTarget.h"
#include "SavingPeriod.h"

namespace host {

RunOutcome RunSaver(RunTarget& target, const Options& options, HostSession& session);

}  // namespace host
