// Several screens, a saver each: the module's state is one per loaded
// image, so each screen gets a zulp of its own, started and watched by this
// one, as xscreensaver runs one hack per monitor. This zulp reads the
// settings once and hands the radius to each; it draws nothing itself.
//
// The first saver that ends by itself (input on its screen, its --seconds or
// --frames) ends them all; so does a stop signal to this zulp, which then
// ends by that signal. A saver never outlives this zulp: each has SIGTERM as
// its parent-death signal. A screen that goes (an output unplugged, a
// monitor taken away) ends its own saver and no other; one that comes gets
// one, and one that moves or changes its size a new one. On X11, where a
// window is never closed for its saver, one closed under it ends them all,
// as it ends a lone saver; full screen, this zulp holds the keyboard for
// them all, so that a key ends them wherever the focus was.
#pragma once

#include "HostSession.h"
#include "Options.h"
#include "RunTarget.h"
#include "SavingPeriod.h"

namespace host {

// How a saver of several ends when its screen has gone (its window was
// closed under it, not its display), and when its display has gone (which
// the zulp that started it then says, once, for all). Between zulp and its
// savers only.
inline constexpr int kScreenGoneStatus = 3;
inline constexpr int kDisplayGoneStatus = 4;

RunOutcome RunSaverGroup(RunTarget& target, const Options& options, HostSession& session);

}  // namespace host
