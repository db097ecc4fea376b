// What both floor clients share around their frames: the command line
// (RADIUS SECONDS [disc|passes]), the clock, the 4 ms sleep, the present
// schedule, the stop on SIGTERM and the stats line, printed as zulp prints
// its.
#pragma once

#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace floor_client {

struct FloorRun {
  int radius = 0;
  double seconds = 0;
  bool passes = false;
};

inline volatile sig_atomic_t gStopped = 0;

// False, with the usage on stderr, for a command line it does not take:
// the radius a whole number of pixels above 0, the seconds above 0.
inline bool ParseFloorRun(int argc, char** argv, const char* program, FloorRun& run) {
  char* radiusEnd = nullptr;
  char* secondsEnd = nullptr;
  if (argc >= 3) {
    run.radius = int(std::strtol(argv[1], &radiusEnd, 10));
    run.seconds = std::strtod(argv[2], &secondsEnd);
  }
  if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "disc") != 0 && std::strcmp(argv[3], "passes") != 0) ||
      *argv[1] == '\0' || *radiusEnd != '\0' || run.radius < 1 || *argv[2] == '\0' || *secondsEnd != '\0' ||
      !(run.seconds > 0)) {
    std::fprintf(stderr, "usage: %s RADIUS SECONDS [disc|passes] (a radius in pixels and seconds, both above 0)\n",
                 program);
    return false;
  }
  run.passes = argc == 4 && std::strcmp(argv[3], "passes") == 0;
  return true;
}

inline void StopOnTerm() {
  signal(SIGTERM, [](int) { gStopped = 1; });
}

inline double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

// A frame every 4 ms, as zulp's module asks for.
inline void SleepAFrame() {
  const timespec pause = {0, 4000000};
  clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
}

// Presents 60 times a second on average, as zulp does: each is due a
// sixtieth of a second after the last was due, so that the 4 ms between
// frames does not stretch the period to five frames.
class PresentSchedule {
 public:
  explicit PresentSchedule(double start) : fDue(start + kPeriod) {}
  [[nodiscard]] bool Due(double now) const { return now >= fDue; }
  void Presented(double now) { fDue = std::max(fDue + kPeriod, now); }

 private:
  static constexpr double kPeriod = 1.0 / 60;
  double fDue;
};

inline void PrintStats(long frames, long presents, double start) {
  const double seconds = Now() - start;
  std::printf("stats: %ld frames, %.1f fps, %.1f presents a second\n", frames, double(frames) / seconds,
              double(presents) / seconds);
}

}  // namespace floor_client
