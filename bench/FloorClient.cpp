// The least an X11 client can do for what zulp's saving does, as a floor to
// set zulp's cost against: a thread that wakes every 4 ms, moves a disc of
// the given radius over the root window, writes the disc's square once a
// frame (the picture inside the disc, black around it and where the square
// was), and presents the box that changed, 60 times a second, with one
// XShmPutImage from a shared image the size of the screen. It reads no
// event and asks for no completion: nothing a saver could do with less.
// With `passes`, each frame makes the square as zulp's module is described
// to, in its three passes over the square, each as plain as it can be: the
// snapshot's square copied into a scratch square, a mask pass over all of
// it (the background wherever the mask holds it), and the scratch square
// copied into the shared image: the floor of that description.
//   FloorClient RADIUS SECONDS [disc|passes]   (on $DISPLAY)
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <signal.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// SIGTERM ends the loop, and the frame rate is printed, as zulp prints its.
volatile sig_atomic_t gStop = 0;
void Stop(int) { gStop = 1; }

double Now() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "disc") != 0 && std::strcmp(argv[3], "passes") != 0)) {
    std::fprintf(stderr, "usage: FloorClient RADIUS SECONDS [disc|passes]\n");
    return 2;
  }
  const int radius = std::atoi(argv[1]);
  const double seconds = std::atof(argv[2]);
  const bool passes = argc == 4 && std::strcmp(argv[3], "passes") == 0;
  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr || !XShmQueryExtension(x)) {
    std::fprintf(stderr, "FloorClient: no X display with MIT-SHM\n");
    return 1;
  }
  const int screen = DefaultScreen(x);
  const Window root = RootWindow(x, screen);
  const int width = DisplayWidth(x, screen), height = DisplayHeight(x, screen);
  XShmSegmentInfo segment{};
  XImage* image = XShmCreateImage(x, DefaultVisual(x, screen), unsigned(DefaultDepth(x, screen)), ZPixmap, nullptr,
                                  &segment, unsigned(width), unsigned(height));
  segment.shmid = shmget(IPC_PRIVATE, size_t(image->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
  segment.shmaddr = image->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
  segment.readOnly = False;
  XShmAttach(x, &segment);
  XSync(x, False);
  shmctl(segment.shmid, IPC_RMID, nullptr);
  const GC gc = XCreateGC(x, root, 0, nullptr);

  // The picture the disc shows, and the black screen around it.
  std::vector<uint32_t> picture(size_t(width) * size_t(height));
  for (int y = 0; y < height; ++y)
    for (int x0 = 0; x0 < width; ++x0) picture[size_t(y) * size_t(width) + size_t(x0)] = uint32_t(x0 * 3 & 255) << 16 | uint32_t(y * 5 & 255) << 8 | 0x40;
  auto row = [&](int y) { return reinterpret_cast<uint32_t*>(image->data + size_t(y) * size_t(image->bytes_per_line)); };
  for (int y = 0; y < height; ++y) std::fill_n(row(y), width, 0u);
  XShmPutImage(x, root, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height), False);
  XFlush(x);

  // Each row's half-width of the disc, once.
  const int side = 2 * radius;
  std::vector<int> half(static_cast<size_t>(side));
  for (int i = 0; i < side; ++i) {
    const double dy = i + 0.5 - radius;
    half[size_t(i)] = int(std::lround(std::sqrt(std::max(0.0, double(radius) * radius - dy * dy))));
  }

  if (side > width || side > height) {
    std::fprintf(stderr, "FloorClient: a disc of radius %d does not fit the screen\n", radius);
    return 2;
  }
  // The module's scratch square and its mask: 0 outside the disc, another value inside.
  std::vector<uint32_t> scratch(size_t(side) * size_t(side)), mask(size_t(side) * size_t(side), 0u);
  for (int i = 0; i < side; ++i) std::fill_n(&mask[size_t(i) * size_t(side) + size_t(radius - half[size_t(i)])], 2 * half[size_t(i)], 1u);
  int left = (width - side) / 2, top = (height - side) / 2, dx = 2, dy = 1;
  int changedLeft = width, changedTop = height, changedRight = 0, changedBottom = 0;
  const double start = Now();
  double lastPresent = start;
  long frames = 0;
  const timespec pause = {0, 4000000};
  signal(SIGTERM, Stop);
  while (!gStop && Now() - start < seconds) {
    clock_nanosleep(CLOCK_MONOTONIC, 0, &pause, nullptr);
    const int oldLeft = left, oldTop = top;
    if (left + dx < 0 || left + dx + side > width) dx = -dx;
    if (top + dy < 0 || top + dy + side > height) dy = -dy;
    left += dx;
    top += dy;
    // Black where the square was and is no more: the strips it left.
    for (int y = oldTop; y < oldTop + side; ++y) {
      if (y < top || y >= top + side) {
        std::fill_n(row(y) + oldLeft, side, 0u);
      } else if (oldLeft < left) {
        std::fill_n(row(y) + oldLeft, left - oldLeft, 0u);
      } else if (oldLeft > left) {
        std::fill_n(row(y) + left + side, oldLeft - left, 0u);
      }
    }
    if (passes) {
      for (int i = 0; i < side; ++i) {
        std::memcpy(&scratch[size_t(i) * size_t(side)], &picture[size_t(top + i) * size_t(width) + size_t(left)], size_t(side) * 4);
      }
      uint32_t* __restrict out = scratch.data();
      const uint32_t* __restrict in = mask.data();
      for (size_t i = 0; i < scratch.size(); ++i) out[i] = in[i] == 0 ? 0 : out[i];
      for (int i = 0; i < side; ++i) std::memcpy(row(top + i) + left, &scratch[size_t(i) * size_t(side)], size_t(side) * 4);
    } else {
      // The square: the picture in the disc, black around it.
      for (int i = 0; i < side; ++i) {
        const int y = top + i, in = radius - half[size_t(i)], out = radius + half[size_t(i)];
        uint32_t* line = row(y) + left;
        std::fill_n(line, in, 0u);
        std::memcpy(line + in, &picture[size_t(y) * size_t(width) + size_t(left + in)], size_t(out - in) * 4);
        std::fill_n(line + out, side - out, 0u);
      }
    }
    changedLeft = std::min({changedLeft, oldLeft, left});
    changedTop = std::min({changedTop, oldTop, top});
    changedRight = std::max({changedRight, oldLeft + side, left + side});
    changedBottom = std::max({changedBottom, oldTop + side, top + side});
    ++frames;
    const double now = Now();
    if (now - lastPresent >= 1.0 / 60) {
      XShmPutImage(x, root, gc, image, changedLeft, changedTop, changedLeft, changedTop,
                   unsigned(changedRight - changedLeft), unsigned(changedBottom - changedTop), False);
      XFlush(x);
      lastPresent = now;
      changedLeft = width;
      changedTop = height;
      changedRight = changedBottom = 0;
    }
  }
  std::printf("stats: %ld frames, %.1f fps\n", frames, double(frames) / (Now() - start));
  XShmDetach(x, &segment);
  shmdt(segment.shmaddr);
  XCloseDisplay(x);
  return 0;
}
