// SIGTERM, SIGINT and SIGHUP, taken as events: blocked in every thread (so
// call Block before any thread starts; until then they end the process at
// once, as by default) and taken by a watcher thread the moment they
// arrive. After the host has cleaned up, Reraise ends the process by the
// same signal, so that its parent sees the usual status.
//
// Once a stop signal is taken the process ends by it within kStopDeadline
// whatever happens: should the clean-up take longer (a display that no
// longer answers), the watcher raises the signal itself. Files are only
// ever replaced whole, so nothing stored is lost by that; and a store that
// must not be cut short (the settings) holds the watcher back while it
// runs (Hold), up to kHoldDeadline.
#pragma once

#include "OS.h"

#include <sys/types.h>

#include <functional>
#include <optional>
#include <string>

namespace host {

class StopSignals {
 public:
  static constexpr bigtime_t kStopDeadline = 80000;
  static constexpr bigtime_t kHoldDeadline = 3000000;

  // Blocks the signals and starts the watcher; false with the reason, the
  // signals then unblocked again.
  static bool Block(std::string& error);

  // While one lives, a stop signal's deadline waits for it to go, up to
  // kHoldDeadline after the hold began.
  class Hold {
   public:
    Hold();
    ~Hold();
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
  };
  // A descriptor that becomes readable once a stop signal has arrived.
  [[nodiscard]] static int NoticeDescriptor();
  // The signal that arrived, or 0; does not wait, safe from any thread.
  [[nodiscard]] static int Take();
  // The same, counting a signal that has come but that the watcher has not
  // taken yet: the one it will take first. For telling an end from a
  // failure seen at the same moment: a host ends its saver by a signal and
  // then takes its window away, and the loss can be seen first.
  [[nodiscard]] static int Arrived();
  [[noreturn]] static void Reraise(int signal);

  // Waits until the descriptor is readable (the period is over), the time is
  // up, `over` answers true (it is asked every few milliseconds when given),
  // or a stop signal arrives, whichever comes first. Returns the signal, or 0.
  static int WaitForEnd(int done, std::optional<double> seconds, const std::function<bool()>& over = {});

};

}  // namespace host
