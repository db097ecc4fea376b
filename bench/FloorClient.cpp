// The least an X11 client can do for what zulp's saving does, as a floor to
// set zulp's cost against: a thread that wakes every 4 ms, moves a disc of
// the given radius over the root window, writes the disc's square once a
// frame (FloorSquare), and presents the box that changed, 60 times a second
// on average, with one XShmPutImage from a shared image the size of the
// screen. It reads no event and asks for no completion: nothing a saver
// could do with less.
// With `passes`, each frame makes the square in the module's three passes:
// the floor of the module's way of drawing it.
//   FloorClient RADIUS SECONDS [disc|passes]   (on $DISPLAY)
#include "FloorRun.h"
#include "FloorSquare.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <cstdio>
#include <cstring>

using namespace floor_client;

int main(int argc, char** argv) {
  FloorRun run;
  if (!ParseFloorRun(argc, argv, "FloorClient", run)) return 2;
  Display* x = XOpenDisplay(nullptr);
  if (x == nullptr || !XShmQueryExtension(x)) {
    std::fprintf(stderr, "FloorClient: no X display with MIT-SHM\n");
    return 1;
  }
  const int screen = DefaultScreen(x);
  const Window root = RootWindow(x, screen);
  const int width = DisplayWidth(x, screen), height = DisplayHeight(x, screen);
  FloorSquare square(width, height, run.radius, run.passes);
  if (!square.Fits()) {
    std::fprintf(stderr, "FloorClient: a disc of radius %d does not fit the screen\n", run.radius);
    return 2;
  }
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

  // The black screen, every page of it written and read by the server once.
  std::memset(image->data, 0, size_t(image->bytes_per_line) * size_t(height));
  XShmPutImage(x, root, gc, image, 0, 0, 0, 0, unsigned(width), unsigned(height), False);
  XFlush(x);

  ChangedBox changed;
  const double start = Now();
  PresentSchedule schedule(start);
  long frames = 0, presents = 0;
  StopOnTerm();
  while (!gStopped && Now() - start < run.seconds) {
    SleepAFrame();
    changed.Add(square.Step(reinterpret_cast<uint8_t*>(image->data), size_t(image->bytes_per_line)));
    ++frames;
    const double now = Now();
    if (schedule.Due(now)) {
      XShmPutImage(x, root, gc, image, changed.left, changed.top, changed.left, changed.top,
                   unsigned(changed.right - changed.left), unsigned(changed.bottom - changed.top), False);
      XFlush(x);
      schedule.Presented(now);
      ++presents;
      changed.Clear();
    }
  }
  PrintStats(frames, presents, start);
  XShmDetach(x, &segment);
  shmdt(segment.shmaddr);
  XCloseDisplay(x);
  return 0;
}
