#include "X11Window.h"

#include "GraphicsDefs.h"
#include "OS.h"
#include "Painter.h"
#include "RegionAlgebra.h"
#include "X11Input.h"
#include "X11Visual.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>
#include <poll.h>

#include <iterator>

namespace display::x11 {
namespace {

// The refresh period of the monitor that holds the window's centre, from
// RandR's mode of its CRTC; 60 Hz's where that cannot be read.
bigtime_t RefreshPeriodUnder(::Display* display, ::Window window) {
  constexpr bigtime_t kDefault = 16667;
  int eventBase = 0, errorBase = 0;
  if (!XRRQueryExtension(display, &eventBase, &errorBase)) return kDefault;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return kDefault;
  int x = 0, y = 0;
  ::Window child = 0;
  XTranslateCoordinates(display, window, attributes.root, attributes.width / 2, attributes.height / 2, &x, &y, &child);
  XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, attributes.root);
  if (resources == nullptr) return kDefault;
  bigtime_t period = kDefault;
  for (int c = 0; c < resources->ncrtc; ++c) {
    XRRCrtcInfo* crtc = XRRGetCrtcInfo(display, resources, resources->crtcs[c]);
    if (crtc == nullptr) continue;
    const bool under = crtc->mode != None && x >= crtc->x && y >= crtc->y && x < crtc->x + int(crtc->width) &&
                       y < crtc->y + int(crtc->height);
    for (int m = 0; under && m < resources->nmode; ++m) {
      const XRRModeInfo& mode = resources->modes[m];
      if (mode.id != crtc->mode || mode.hTotal == 0 || mode.vTotal == 0 || mode.dotClock == 0) continue;
      const double hertz = double(mode.dotClock) / (double(mode.hTotal) * double(mode.vTotal));
      if (hertz >= 20 && hertz <= 500) period = bigtime_t(1e6 / hertz);
    }
    XRRFreeCrtcInfo(crtc);
  }
  XRRFreeScreenResources(resources);
  return period;
}

}  // namespace

X11Window::~X11Window() {
  fImage.Release();
  if (fDraw.display != nullptr && fGC != nullptr) XFreeGC(fDraw.display, fGC);
  if (fOwn && fEvents.display != nullptr) XDestroyWindow(fEvents.display, fWindow);
}

bool X11Window::Make(unsigned long adopted, BRect frame, const char* title, bool fullscreen, std::string& error) {
  if (!fEvents.Open(error) || !fDraw.Open(error)) return false;
  ::Display* x = fEvents.display;
  if (adopted != 0) {
    fWindow = adopted;
    XWindowAttributes attributes{};
    fEvents.error = 0;
    if (!XGetWindowAttributes(x, fWindow, &attributes) || fEvents.error != 0) {
      error = "no window with the id " + std::to_string(adopted);
      return false;
    }
    fWidth = attributes.width;
    fHeight = attributes.height;
    fVisual = attributes.visual;
    fDepth = attributes.depth;
    fColormap = attributes.colormap != 0 ? attributes.colormap : fEvents.colormap;
    XSelectInput(x, fWindow, ExposureMask | StructureNotifyMask);
  } else {
    const render::HalfOpenBox box = render::HalfOpenBox::FromRect(frame);
    fWidth = box.Width();
    fHeight = box.Height();
    fVisual = fEvents.visual;
    fDepth = fEvents.depth;
    fColormap = fEvents.colormap;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(x, fEvents.screen);
    attributes.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            StructureNotifyMask;
    fWindow = XCreateWindow(x, RootWindow(x, fEvents.screen), box.left, box.top, unsigned(fWidth),
                            unsigned(fHeight), 0, fDepth, InputOutput, fVisual, CWBackPixel | CWEventMask,
                            &attributes);
    fOwn = true;
    XStoreName(x, fWindow, title);
    XSizeHints hints{};
    hints.flags = PPosition | PSize | PMinSize | PMaxSize;
    hints.x = box.left;
    hints.y = box.top;
    hints.width = hints.min_width = hints.max_width = fWidth;
    hints.height = hints.min_height = hints.max_height = fHeight;
    XSetWMNormalHints(x, fWindow, &hints);
    fDeleteWindow = XInternAtom(x, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(x, fWindow, &fDeleteWindow, 1);
    if (fullscreen) {
      const Atom state = XInternAtom(x, "_NET_WM_STATE", False);
      const Atom full = XInternAtom(x, "_NET_WM_STATE_FULLSCREEN", False);
      XChangeProperty(x, fWindow, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&full), 1);
    }
  }
  XSync(x, False);
  if (fEvents.goneDrawable == fWindow) {
    error = "no window with the id " + std::to_string(fWindow);
    return false;
  }

  // The window's own visual decides, whichever it is: a host may hand a
  // window whose visual is not the default but has the same layout.
  fSpace = SpaceOfVisual(x, fVisual, fDepth);
  if (fSpace == B_NO_COLOR_SPACE) {
    error = "the window's visual is not one Zulp can draw in (24, 16, 15 or 8 bits deep)";
    return false;
  }
  if (fSpace == B_CMAP8) fColors.Allocate(fEvents.display, fColormap);
  fGC = XCreateGC(fDraw.display, fWindow, 0, nullptr);
  if (!fImage.Make(fDraw, fVisual, fDepth, fWidth, fHeight, fDraw.shared)) {
    error = "cannot make an image of the window's size";
    return false;
  }
  if (fImage.IsShared()) fCompletion = XShmGetEventBase(fDraw.display) + ShmCompletion;
  fRefreshPeriod = RefreshPeriodUnder(fEvents.display, fWindow);
  return true;
}

void X11Window::Show() {
  if (!fOwn) return;
  XMapRaised(fEvents.display, fWindow);
  XFlush(fEvents.display);
}

void X11Window::Hide() {
  if (!fOwn) return;
  XUnmapWindow(fEvents.display, fWindow);
  XFlush(fEvents.display);
}

render::Surface X11Window::SharedBacking(color_space space) {
  if (!fImage.IsShared() || space != fSpace || space == B_CMAP8) return {};
  return fImage.AsSurface(fSpace);
}

void X11Window::Present(const render::Surface& backing, const render::BoxList& dirty) {
  if (fImage.Image() == nullptr || WindowGone()) return;
  render::UniteWith(fUnsent, dirty, fMerged);
  // A copy into the shared image waits until the server has read the last
  // one; the last shared put is long done by now, an interval later, and
  // should the server still read the image, the changes wait for the next
  // present. Where the image is the backing store itself, the drawing writes
  // it anyway: no completion is asked for, nor waited for.
  const bool lent = backing.bits == fImage.AsSurface(fSpace).bits;
  const bool completes = fImage.IsShared() && !lent;
  const bool put = (!fAwaitingCompletion || AwaitCompletion(kCompletionWait)) && PutUnsent(backing, completes);
  if (put || fFillsUnflushed) XFlush(fDraw.display);
  fFillsUnflushed = false;
  if (!put) return;
  if (completes) {
    // The completion is waited for when the image's memory is written again, at the next present.
    fAwaitingCompletion = true;
  } else {
    // Errors (a window that is gone) are read as they come, without waiting.
    XEventsQueued(fDraw.display, QueuedAfterReading);
  }
}

bool X11Window::PutUnsent(const render::Surface& backing, bool completes) {
  const render::Surface target = fImage.AsSurface(fSpace);
  const bool lent = backing.bits == target.bits;
  fSent.Clear();
  for (const render::HalfOpenBox& box : fUnsent) {
    const render::HalfOpenBox area = box.Intersection(target.Box());
    if (area.IsEmpty()) continue;
    if (!lent) render::CopyPixels(target, area, area, backing, area);
    if (fSpace == B_CMAP8) fColors.ToServerPixels(target, area);
    fSent.Append(area);
  }
  fUnsent.Clear();
  const int32 count = fSent.Count();
  XImage* image = fImage.Image();
  for (int32 i = 0; i < count; ++i) {
    const render::HalfOpenBox& box = fSent[i];
    if (fImage.IsShared()) {
      // Only the last request asks for a completion: requests are carried out in order.
      XShmPutImage(fDraw.display, fWindow, fGC, image, box.left, box.top, box.left, box.top, unsigned(box.Width()),
                   unsigned(box.Height()), completes && i == count - 1 ? True : False);
    } else {
      XPutImage(fDraw.display, fWindow, fGC, image, box.left, box.top, box.left, box.top, unsigned(box.Width()),
                unsigned(box.Height()));
    }
  }
  return count > 0;
}

bool X11Window::ReadyToPresent() {
  if (fImage.Image() == nullptr || WindowGone()) return true;  // such a present sends nothing
  return !fAwaitingCompletion || AwaitCompletion(0);
}

unsigned long X11Window::ServerPixel(color_space space, uint32 value) const {
  // Converted as the value's pixels would be on their way into the image.
  uint32 stored = value, converted = 0;
  const render::Surface from{reinterpret_cast<uint8*>(&stored), 4, 1, 1, space};
  const render::Surface to{reinterpret_cast<uint8*>(&converted), 4, 1, 1, fSpace};
  if (space == fSpace) {
    converted = value;
  } else {
    render::CopyPixels(to, to.Box(), to.Box(), from, from.Box());
  }
  if (fSpace == B_CMAP8) return fColors.ServerPixel(uint8(converted));
  // Only the depth's bits are the pixel: a stored alpha byte is not part of it.
  return fDepth < 32 ? converted & ((1u << fDepth) - 1) : converted;
}

void X11Window::PresentFill(const render::Surface& backing, const render::BoxList& boxes, uint32 value) {
  if (fImage.Image() == nullptr || WindowGone() || boxes.IsEmpty()) return;
  if (backing.space != fFillSpace || value != fFillValue) {
    fFillSpace = backing.space;
    fFillValue = value;
    fFillPixel = ServerPixel(backing.space, value);
  }
  XSetForeground(fDraw.display, fGC, fFillPixel);
  XRectangle rectangles[render::BoxList::kInlineCapacity];
  int count = 0;
  const render::HalfOpenBox window{0, 0, fWidth, fHeight};
  for (const render::HalfOpenBox& box : boxes) {
    const render::HalfOpenBox area = box.Intersection(window);
    if (area.IsEmpty()) continue;
    rectangles[count++] = {short(area.left), short(area.top), static_cast<unsigned short>(area.Width()),
                           static_cast<unsigned short>(area.Height())};
    if (count == int(std::size(rectangles))) {
      XFillRectangles(fDraw.display, fWindow, fGC, rectangles, count);
      count = 0;
    }
  }
  if (count > 0) XFillRectangles(fDraw.display, fWindow, fGC, rectangles, count);
  fFillsUnflushed = true;  // the present that follows sends them
}

bool X11Window::NextEvent(InputEvent& out) {
  ::Display* x = fEvents.display;
  while (XPending(x) > 0) {
    XEvent event;
    XNextEvent(x, &event);
    if (TranslateEvent(event, fWindow, fDeleteWindow, out)) return true;
  }
  return false;
}

Bool X11Window::IsCompletion(::Display*, XEvent* event, XPointer self) {
  return event->type == reinterpret_cast<X11Window*>(self)->fCompletion;
}

bool X11Window::AwaitCompletion(bigtime_t timeout) {
  const bigtime_t deadline = system_time() + timeout;
  for (;;) {
    XEvent event;
    // Reads what the connection has, without blocking; errors reach RecordError on the way.
    if (XCheckIfEvent(fDraw.display, &event, IsCompletion, reinterpret_cast<XPointer>(this))) {
      fAwaitingCompletion = false;
      return true;
    }
    if (WindowGone()) {
      fAwaitingCompletion = false;  // no completion comes for a window that is gone
      return false;
    }
    const bigtime_t left = deadline - system_time();
    if (left <= 0) return false;
    pollfd connection = {ConnectionNumber(fDraw.display), POLLIN, 0};
    poll(&connection, 1, int((left + 999) / 1000));
  }
}

}  // namespace display::x11
