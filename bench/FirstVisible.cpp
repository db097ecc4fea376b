// How long a saver takes from exec until its aperture is on the screen,
// seen from outside: the root window is painted orange, a damage object
// watches it, and the time is that of the first damage whose pixels show
// orange again (the picture through the aperture, after the saver blacked
// the screen). Run after run, the saver is started on the root window and
// ended once it has been seen.
//   FirstVisible RUNS COMMAND [ARGUMENTS...]   (on $DISPLAY; prints each time and the median, in ms)
//   PAUSE_MS=N in the environment: the pause before each run (300). A saver
//   starts after the machine has been idle; on a virtual machine whose host
//   takes free memory back, what the last run freed is fresh again after
//   about 2 s, and a pause of 3000 sees that start.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/extensions/Xdamage.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

constexpr unsigned long kOrange = 0xff8000;

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

// The root's pixels come through one shared segment the size of the
// screen, so that looking at a large damaged area costs little.
struct SharedScreen {
  XShmSegmentInfo segment{};
  bool Make(Display* x, int width, int height) {
    segment.shmid = shmget(IPC_PRIVATE, size_t(width) * size_t(height) * 4, IPC_CREAT | 0600);
    if (segment.shmid < 0) return false;
    segment.shmaddr = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    segment.readOnly = False;
    XShmAttach(x, &segment);
    XSync(x, False);
    shmctl(segment.shmid, IPC_RMID, nullptr);
    return true;
  }
};

// Whether the area shows the picture through the aperture: orange beside
// other pixels (an area all orange is the painted root, not yet drawn over).
bool ShowsAperture(Display* x, Window root, SharedScreen& shared, const XRectangle& area) {
  const int screen = DefaultScreen(x);
  XImage* image = XShmCreateImage(x, DefaultVisual(x, screen), unsigned(DefaultDepth(x, screen)), ZPixmap,
                                  shared.segment.shmaddr, &shared.segment, area.width, area.height);
  if (image == nullptr) return false;
  long orange = 0;
  if (XShmGetImage(x, root, image, area.x, area.y, AllPlanes)) {
    for (int y = 0; y < area.height; ++y) {
      const auto* row = reinterpret_cast<const uint32_t*>(image->data + size_t(y) * size_t(image->bytes_per_line));
      for (int column = 0; column < area.width; ++column) orange += (row[column] & 0xffffff) == kOrange;
    }
  }
  image->data = nullptr;
  XDestroyImage(image);
  return orange > 0 && orange < long(area.width) * long(area.height);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: FirstVisible RUNS COMMAND [ARGUMENTS...]\n");
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  const char* pauseText = std::getenv("PAUSE_MS");
  char* pauseEnd = nullptr;
  const long pause = pauseText != nullptr ? std::strtol(pauseText, &pauseEnd, 10) : 300;
  if (pauseText != nullptr && (pauseEnd == pauseText || *pauseEnd != '\0' || pause < 0 || pause > 600000)) {
    std::fprintf(stderr, "FirstVisible: PAUSE_MS must be a whole number of milliseconds from 0 to 600000\n");
    return 2;
  }
  Display* x = XOpenDisplay(nullptr);
  int damageEvent = 0, damageError = 0;
  if (x == nullptr || !XDamageQueryExtension(x, &damageEvent, &damageError)) {
    std::fprintf(stderr, "FirstVisible: no X display with the DAMAGE extension\n");
    return 1;
  }
  const Window root = DefaultRootWindow(x);
  SharedScreen shared;
  if (!XShmQueryExtension(x) || !shared.Make(x, DisplayWidth(x, DefaultScreen(x)), DisplayHeight(x, DefaultScreen(x)))) {
    std::fprintf(stderr, "FirstVisible: no shared memory with the X server\n");
    return 1;
  }
  std::vector<double> times;
  for (int run = 0; run < runs; ++run) {
    XSetWindowBackground(x, root, kOrange);
    XClearWindow(x, root);
    XSync(x, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
    const Damage damage = XDamageCreate(x, root, XDamageReportRawRectangles);
    XSync(x, False);
    const double start = Now();
    const pid_t saver = fork();
    if (saver == 0) {
      execvp(argv[2], argv + 2);
      _exit(127);
    }
    double seen = -1;
    while (seen < 0 && Now() - start < 5000) {
      if (XPending(x) == 0) {
        pollfd socket = {ConnectionNumber(x), POLLIN, 0};
        poll(&socket, 1, 100);
        continue;
      }
      XEvent event;
      XNextEvent(x, &event);
      if (event.type != damageEvent + XDamageNotify) continue;
      const auto& notify = reinterpret_cast<const XDamageNotifyEvent&>(event);
      if (ShowsAperture(x, root, shared, notify.area)) seen = Now() - start;
    }
    kill(saver, SIGTERM);
    waitpid(saver, nullptr, 0);
    XDamageDestroy(x, damage);
    XSync(x, False);
    while (XPending(x) > 0) {
      XEvent event;
      XNextEvent(x, &event);
    }
    std::printf("run %d: %.1f ms\n", run + 1, seen);
    if (seen >= 0) times.push_back(seen);
  }
  std::sort(times.begin(), times.end());
  if (times.empty()) {
    std::printf("never seen\n");
    return 1;
  }
  std::printf("median %.1f ms, fastest %.1f, slowest %.1f, of %zu runs\n", times[times.size() / 2], times.front(),
              times.back(), times.size());
  XCloseDisplay(x);
  return 0;
}
