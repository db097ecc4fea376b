// SIGTERM, SIGINT and SIGHUP, taken as events: blocked in every thread (so
// call Block before any thread starts) and read from a descriptor that the
// main loop polls. After the host has cleaned up, Reraise ends the process
// by the same signal, so that its parent sees the usual status.
#pragma once

#include <optional>

namespace host {

class StopSignals {
 public:
  static void Block();
  // A descriptor that becomes readable when one of the signals arrives.
  [[nodiscard]] static int Descriptor();
  // The signal that arrived, or 0.
  [[nodiscard]] static int Take();
  [[noreturn]] static void Reraise(int signal);

  // Waits until the descriptor is readable (the period is over), the time is
  // up, or a stop signal arrives, whichever comes first. Returns the signal, or 0.
  static int WaitForEnd(int done, std::optional<double> seconds);
};

}  // namespace host
