// The ceiling of a frame rate paced by a 4 ms sleep: a bare loop of 4000 µs
// clock_nanosleep for the given seconds, its rate printed. What zulp's frame
// rate is set against.
//   SleepLoop [SECONDS]   (default 5)
#include <time.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const double seconds = argc > 1 ? std::atof(argv[1]) : 5.0;
  timespec start{}, now{};
  clock_gettime(CLOCK_MONOTONIC, &start);
  long loops = 0;
  double elapsed = 0;
  const timespec pause = {0, 4000000};
  do {
    clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
    ++loops;
    clock_gettime(CLOCK_MONOTONIC, &now);
    elapsed = double(now.tv_sec - start.tv_sec) + double(now.tv_nsec - start.tv_nsec) / 1e9;
  } while (elapsed < seconds);
  std::printf("%.1f\n", double(loops) / elapsed);
  return 0;
}
