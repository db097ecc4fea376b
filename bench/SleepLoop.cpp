// The ceiling of a frame rate paced by a 4 ms sleep: a bare loop of 4000 µs
// clock_nanosleep for the given seconds. Prints its rate, what zulp's frame
// rate is set against, and the CPU time a loop costs (the wake-up alone),
// the floor of any thread paced that way.
//   SleepLoop [SECONDS]   (default 5)   ->   "LOOPS-PER-SECOND CPU-MICROSECONDS-PER-LOOP"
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
  timespec cpu{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  const double cpuMicroseconds = double(cpu.tv_sec) * 1e6 + double(cpu.tv_nsec) / 1e3;
  std::printf("%.1f %.1f\n", double(loops) / elapsed, cpuMicroseconds / double(loops));
  return 0;
}
