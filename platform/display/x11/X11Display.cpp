/*
 * Serves one X display to the layer over a main connection: finds its monitors, reports keys and
 * monitor changes, captures the screen and makes windows. Open connects and sets the first screen
 * area, colour space and capture source, which the setters may replace later. Methods that send
 * requests on that connection or touch those settings hold fLock meanwhile; MonitorsOf expects its
 * caller to hold it. Windows are told where to go but are not handed this connection.
 */
#include "X11Display.h"

#include "ColorSpaceTable.h"
#include "Errors.h"
#include "Painter.h"
#include "PixelFormat.h"
#include "X11Capture.h"
#include "X11Connection.h"
#include "X11Window.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xinerama.h>
#include <X11/extensions/Xrandr.h>

#include <algorithm>
#include <cstdio>

namespace display {

void X11Display::SetBrokenConnectionLine(const std::string& line) {
  x11::Connection::SetBrokenLine(line);
}

std::shared_ptr<X11Display> X11Display::Open(std::string& error) {
  std::shared_ptr<X11Display> display(new X11Display);
  display->fMain = std::make_unique<x11::Connection>();
  if (!display->fMain->Open(error)) return nullptr;
  // The connection is open by now but its visual has no matching colour space; returning drops the
  // last pointer, and the connection's destructor then closes it.
  if (display->fMain->space == B_NO_COLOR_SPACE) {
    error = "the X display's visual is not one Zulp can draw in (30, 24, 16, 15 or 8 bits deep)";
    return nullptr;
  }
  display->fArea = display->RootFrame();
  // The module runs in a space that --depth could name; on a display whose
  // space is the layer's own (30 bits deep), in 32 bits.
  const render::ColorSpaceTraits* traits = render::TraitsOf(display->fMain->space);
  display->fSpace = traits != nullptr && traits->depth != 0 ? display->fMain->space : B_RGB32;
  display->fSource = RootWindow(display->fMain->display, display->fMain->screen);
  return display;
}

X11Display::~X11Display() = default;

BRect X11Display::RootFrame() const {
  ::Display* x = fMain->display;
  // A BRect includes its right and bottom edges, so a root of 1920 by 1080 gives (0, 0, 1919,
  // 1079).
  return BRect(0, 0, float(DisplayWidth(x, fMain->screen) - 1), float(DisplayHeight(x, fMain->screen) - 1));
}

unsigned long X11Display::RootWindowId() const { return RootWindow(fMain->display, fMain->screen); }

int X11Display::ScreenNumber() const { return fMain->screen; }

std::vector<X11Monitor> X11Display::Monitors() const {
  std::lock_guard guard(fLock);
  return MonitorsOf(fMain->screen);
}

std::vector<X11Monitor> X11Display::EveryScreensMonitors() const {
  std::lock_guard guard(fLock);
  std::vector<X11Monitor> monitors = MonitorsOf(fMain->screen);
  // The display's own screen is already at the front of the list; the others follow in the order
  // of their numbers.
  for (int screen = 0; screen < ScreenCount(fMain->display); ++screen) {
    if (screen == fMain->screen) continue;
    std::vector<X11Monitor> more = MonitorsOf(screen);
    monitors.insert(monitors.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
  }
  return monitors;
}

std::string X11Display::NameWithScreen(int screen) const {
  return NameWithScreen(DisplayString(fMain->display), screen);
}

std::string X11Display::NameWithScreen(std::string name, int screen) {
  const size_t colon = name.rfind(':');
  // Looking from the last colon on keeps the dots of a host name: for screen 2, "a.b:0.1" becomes
  // "a.b:0.2" and ":0" becomes ":0.2".
  if (const size_t dot = name.find('.', colon == std::string::npos ? 0 : colon); dot != std::string::npos) {
    name.erase(dot);
  }
  return name + "." + std::to_string(screen);
}

// Asks the sources in turn, each only when those before it gave nothing: RandR 1.5 monitors, RandR
// CRTCs, Xinerama heads, and at last the whole root. The result is clipped to the root, sorted and
// never empty. The calls wait for the server's replies.
std::vector<X11Monitor> X11Display::MonitorsOf(int screen) const {
  ::Display* x = fMain->display;
  const ::Window root = RootWindow(x, screen);
  std::vector<X11Monitor> monitors;
  auto add = [&monitors, screen](std::string name, int left, int top, int width, int height) {
    if (width <= 0 || height <= 0) return;
    // The far edges are inclusive: left 1920 and width 1920 give a right edge of 3839.
    const BRect frame(float(left), float(top), float(left + width - 1), float(top + height - 1));
    for (const X11Monitor& known : monitors) {
      if (known.frame == frame) return;  // a clone shows the same place
    }
    monitors.push_back({std::move(name), frame, screen});
  };
  int major = 0, minor = 0;
  if (fMain->randr && XRRQueryVersion(x, &major, &minor)) {
    if (major > 1 || (major == 1 && minor >= 5)) {
      int count = 0;
      if (XRRMonitorInfo* info = XRRGetMonitors(x, root, True, &count)) {
        for (int i = 0; i < count; ++i) {
          // A monitor's name comes as an atom, and one without a name is numbered from 1. The
          // string belongs to Xlib and is freed once add has its own copy.
          char* name = info[i].name != None ? XGetAtomName(x, info[i].name) : nullptr;
          add(name != nullptr ? name : "monitor " + std::to_string(i + 1), info[i].x, info[i].y, info[i].width,
              info[i].height);
          if (name != nullptr) XFree(name);
        }
        XRRFreeMonitors(info);
      }
    }
    if (monitors.empty()) {
      // The Current variant returns what the server already knows, without making it probe the
      // outputs again, which can take long.
      if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(x, root)) {
        for (int c = 0; c < resources->ncrtc; ++c) {
          XRRCrtcInfo* crtc = XRRGetCrtcInfo(x, resources, resources->crtcs[c]);
          if (crtc == nullptr) continue;
          // A CRTC without a mode or an output shows nothing. The first output gives the name, so
          // several outputs fed by one CRTC count as one monitor.
          if (crtc->mode != None && crtc->noutput > 0) {
            XRROutputInfo* output = XRRGetOutputInfo(x, resources, crtc->outputs[0]);
            add(output != nullptr ? std::string(output->name) : "monitor " + std::to_string(monitors.size() + 1),
                crtc->x, crtc->y, int(crtc->width), int(crtc->height));
            if (output != nullptr) XRRFreeOutputInfo(output);
          }
          XRRFreeCrtcInfo(crtc);
        }
        XRRFreeScreenResources(resources);
      }
    }
  }
  // Xinerama joins the screens of several cards into one, and the server
  // then has no RandR: its heads are the monitors.
  if (monitors.empty() && ScreenCount(x) == 1 && XineramaIsActive(x)) {
    int count = 0;
    if (XineramaScreenInfo* heads = XineramaQueryScreens(x, &count)) {
      for (int i = 0; i < count; ++i) {
        add("monitor " + std::to_string(i + 1), heads[i].x_org, heads[i].y_org, heads[i].width, heads[i].height);
      }
      XFree(heads);
    }
  }
  const BRect rootFrame(0, 0, float(DisplayWidth(x, screen) - 1), float(DisplayHeight(x, screen) - 1));
  // Only what the root shows: a monitor beyond it shows nothing of ours.
  std::vector<X11Monitor> shown;
  for (X11Monitor& monitor : monitors) {
    // A monitor that starts at 1920 on a root 1920 wide is cut to a right edge of 1919, left of
    // its own left edge, and so is dropped as invalid.
    const BRect frame = monitor.frame & rootFrame;
    if (frame.IsValid()) shown.push_back({std::move(monitor.name), frame, screen});
  }
  if (shown.empty()) shown.push_back({"screen", rootFrame, screen});
  // Left to right, then top to bottom. Monitors with the same corner keep the order in which they
  // were found.
  std::stable_sort(shown.begin(), shown.end(), [](const X11Monitor& a, const X11Monitor& b) {
    return a.frame.left != b.frame.left ? a.frame.left < b.frame.left : a.frame.top < b.frame.top;
  });
  return shown;
}

bool X11Display::WatchMonitors() {
  std::lock_guard guard(fLock);
  ::Display* x = fMain->display;
  int eventBase = 0, errorBase = 0;
  if (!fMain->randr || !XRRQueryExtension(x, &eventBase, &errorBase)) return false;
  // Dispatch recognises RandR's events by this base; while it is negative, Dispatch looks for
  // none.
  fRandREvents = eventBase;
  for (int screen = 0; screen < ScreenCount(x); ++screen) {
    XRRSelectInput(x, RootWindow(x, screen), RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
  }
  // Selecting events has no reply, so without the flush the requests could wait in Xlib's buffer
  // and no change would be reported.
  XFlush(x);
  return true;
}

bool X11Display::HoldKeyboard() {
  std::lock_guard guard(fLock);
  // A grab that succeeded is not asked for again. A refused one, as when another client holds the
  // keyboard, leaves the flag false, so a later call tries anew.
  if (fKeyboardHeld) return true;
  // XGrabKeyboard waits for a reply, and without this check a stopped server would hold the thread
  // with fLock taken.
  if (!fMain->Answers(x11::Connection::kAnswerWait)) return false;
  // On the root, which is always viewable: the keys are reported to it.
  fKeyboardHeld = XGrabKeyboard(fMain->display, RootWindow(fMain->display, fMain->screen), False, GrabModeAsync,
                                GrabModeAsync, CurrentTime) == GrabSuccess;
  return fKeyboardHeld;
}

int X11Display::Descriptor() const { return ConnectionNumber(fMain->display); }

// Takes in all events that have arrived and sets flags in `told`. It never clears one, so the
// caller starts with them false. False means that the connection is gone.
bool X11Display::Dispatch(Told& told) {
  std::lock_guard guard(fLock);
  ::Display* x = fMain->display;
  // A connection the server closed is not read: Xlib would end the process.
  if (fMain->Broken()) return false;
  bool monitors = false;
  // QueuedAfterReading takes what the socket holds without waiting, and XNextEvent is called only
  // when an event is queued, so it does not block.
  while (XEventsQueued(x, QueuedAfterReading) > 0) {
    XEvent event;
    XNextEvent(x, &event);
    // Keeps Xlib's idea of the root's size, which Monitors() clips to, the server's.
    if (fRandREvents >= 0) XRRUpdateConfiguration(&event);
    // The range covers both RandR events, the screen change at the base and RRNotify one above it:
    // with a base of 89, types 89 and 90.
    monitors = monitors || (fRandREvents >= 0 && event.type >= fRandREvents + RRScreenChangeNotify &&
                            event.type <= fRandREvents + RRNotify);
    told.key = told.key || event.type == KeyPress;
  }
  // Listing the monitors takes round trips, so a change is told only when the server is seen to
  // answer. One check serves for however many events came.
  if (monitors && fMain->Answers(x11::Connection::kAnswerWait)) told.monitors = true;
  return true;
}

void X11Display::SetScreenArea(BRect rootArea) {
  std::lock_guard guard(fLock);
  fArea = rootArea;
}

void X11Display::SetColorSpace(color_space space) {
  std::lock_guard guard(fLock);
  fSpace = space;
}

void X11Display::SetScreenSource(unsigned long drawable) {
  std::lock_guard guard(fLock);
  fSource = drawable;
}

void X11Display::SetScreenPicture(const render::Surface& picture) { fPicture.Set(picture); }

unsigned long X11Display::CreateScreenPixmap() {
  std::lock_guard guard(fLock);
  const render::HalfOpenBox box = render::HalfOpenBox::FromRect(fArea);
  // XCreatePixmap returns an id at once, whether or not the server can make the pixmap. The error
  // is cleared first, and XSync waits until a refusal has reached the error handler; without that
  // wait a failed pixmap would pass for a good one.
  fMain->error = 0;
  const Pixmap pixmap = XCreatePixmap(fMain->display, RootWindow(fMain->display, fMain->screen),
                                      unsigned(box.Width()), unsigned(box.Height()), unsigned(fMain->depth));
  XSync(fMain->display, False);
  return fMain->error == 0 ? pixmap : 0;
}

BRect X11Display::ScreenFrame() const {
  std::lock_guard guard(fLock);
  // The same size moved to the origin: an area from 1920 to 3839 across has a Width() of 1919 and
  // is reported as 0 to 1919.
  return BRect(0, 0, fArea.Width(), fArea.Height());
}

color_space X11Display::ScreenColorSpace() const {
  std::lock_guard guard(fLock);
  return fSpace;
}

status_t X11Display::CaptureScreen(const render::Surface& into, BRect area) {
  // A picture that was set takes the place of the server, and no request is made.
  if (fPicture.IsSet()) {
    fPicture.CopyInto(into, area);
    return B_OK;
  }
  std::lock_guard guard(fLock);
  // The area in the source's coordinates: the root's, offset by the screen
  // area; a pixmap's own, which starts at the screen area's corner.
  const bool fromRoot = fSource == RootWindow(fMain->display, fMain->screen);
  const render::HalfOpenBox wanted = render::HalfOpenBox::FromRect(area);
  // With the screen area starting at 1920, column 10 of the request is column 1930 of the root,
  // but column 10 of a pixmap.
  const int32 dx = fromRoot ? int32(fArea.left) : 0, dy = fromRoot ? int32(fArea.top) : 0;
  std::string problem;
  if (!x11::CaptureDrawable(*fMain, fSource, wanted.Offset(dx, dy), into, 0, 0, problem)) {
    // The caller's surface is filled with black even on failure, so that it does not keep what it
    // held before.
    render::FillBox(into, into.Box(), into.Box(), {render::PackColor(into.space, make_color(0, 0, 0)), 0, B_SOLID_HIGH});
    NoteCaptureProblem(problem);
    return B_ERROR;
  }
  return B_OK;
}

std::unique_ptr<DisplayWindow> X11Display::MakeWindow(unsigned long adopted, BRect frame, const char* title,
                                                      bool fullscreen, std::string& error) {
  auto window = std::make_unique<x11::X11Window>();
  x11::X11Window::Placement placement;
  placement.adopted = adopted;
  placement.frame = frame;
  placement.title = title;
  placement.fullscreen = fullscreen;
  if (!window->Make(placement, error)) return nullptr;
  return window;
}

std::unique_ptr<DisplayWindow> X11Display::OpenWindow(BRect frame, const char* title) {
  std::string error;
  return OpenWindow(frame, title, error);
}

std::unique_ptr<DisplayWindow> X11Display::OpenWindow(BRect frame, const char* title, std::string& error) {
  return MakeWindow(0, frame, title, false, error);
}

std::unique_ptr<DisplayWindow> X11Display::OpenFullscreenWindow(const char* title, BRect& frame, std::string& error) {
  BRect area;
  {
    std::lock_guard guard(fLock);
    // The lock covers just this copy, so making the window does not hold up others who need the
    // connection.
    area = fArea;
  }
  // The caller gets the frame in the window's own coordinates, from (0, 0), while the window is
  // placed by the area on the root.
  frame = BRect(0, 0, area.Width(), area.Height());
  return MakeWindow(0, area, title, true, error);
}

std::unique_ptr<DisplayWindow> X11Display::AdoptWindow(unsigned long window, std::optional<BRect> part,
                                                       std::string& error, BRect* frame) {
  auto adopted = std::make_unique<x11::X11Window>();
  x11::X11Window::Placement placement;
  placement.adopted = window;
  if (part) placement.frame = *part;
  // Says whether the frame was given, as an unset frame could not be told from a given one by its
  // value.
  placement.part = part.has_value();
  if (!adopted->Make(placement, error)) return nullptr;
  if (frame != nullptr) *frame = adopted->FrameOnRoot();
  return adopted;
}

}  // namespace display
