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

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <system_error>
#include <thread>

namespace display::x11 {
namespace {

// As xwininfo and xprop show window ids.
std::string WindowIdText(unsigned long id) {
  char text[24];
  std::snprintf(text, sizeof text, "0x%lx", id);
  return text;
}

// The requests of one present, besides the pixels: a put or a fill is a few
// dozen bytes, and a slice of the warm-up a few more puts.
constexpr size_t kRequestRoom = 4096;

// How often a present reads the drawing connection where it awaits nothing.
constexpr int32 kPresentsBetweenReads = 8;

// The refresh period of the monitor that holds the window's centre, from
// RandR's mode of its CRTC; 60 Hz's where that cannot be read.
bigtime_t RefreshPeriodUnder(const Connection& connection, ::Window window, int32 centreX, int32 centreY) {
  constexpr bigtime_t kDefault = 16667;
  ::Display* display = connection.display;
  if (!connection.randr) return kDefault;
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return kDefault;
  int x = 0, y = 0;
  ::Window child = 0;
  XTranslateCoordinates(display, window, attributes.root, centreX, centreY, &x, &y, &child);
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

// The name window managers and task bars show, and the class they group by.
void NameWindow(::Display* x, ::Window window, const char* title) {
  XStoreName(x, window, title);
  const Atom utf8 = XInternAtom(x, "UTF8_STRING", False);
  XChangeProperty(x, window, XInternAtom(x, "_NET_WM_NAME", False), utf8, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title), int(std::strlen(title)));
  char name[] = "zulp", type[] = "Zulp";
  XClassHint hint{name, type};
  XSetClassHint(x, window, &hint);
}

// A saver shows no pointer: the window's cursor is one whose mask lets no
// pixel through. The window keeps the cursor after its handle is freed.
void HidePointerOver(::Display* x, ::Window window) {
  const char nothing[1] = {0};
  const Pixmap empty = XCreateBitmapFromData(x, window, nothing, 1, 1);
  XColor black{};
  const Cursor invisible = XCreatePixmapCursor(x, empty, empty, &black, &black, 0, 0);
  XDefineCursor(x, window, invisible);
  XFreeCursor(x, invisible);
  XFreePixmap(x, empty);
}

}  // namespace

X11Window::~X11Window() {
  // What was drawn on the root gives way to the desktop's background again:
  // sent first, so that a saver made to end in a hurry still leaves that.
  if (fRoot && fDraw.display != nullptr && fDraw.Usable() && fDraw.HasRoomFor(kRequestRoom)) {
    XClearArea(fDraw.display, fWindow, fOriginX, fOriginY, unsigned(fWidth), unsigned(fHeight), False);
    fDraw.Send();
  }
  // Each step talks to the server: only to one that still answers.
  const bool answers = fDraw.display != nullptr && fDraw.Usable() && fDraw.Answers(Connection::kAnswerWait);
  fImage.Release(answers);
  if (fGC != nullptr) {
    if (answers) {
      XFreeGC(fDraw.display, fGC);
    } else {
      Connection::Abandon(fGC);
    }
  }
  if (fOwn && fEvents.display != nullptr && fEvents.Usable()) XDestroyWindow(fEvents.display, fWindow);
}

bool X11Window::Make(const Placement& placement, std::string& error) {
  // The drawing's connection opens on a thread of its own meanwhile: each
  // connection waits on the server a few times as it opens, and the waits
  // of the two overlap. It is needed only once the window is known.
  bool drawOpen = false;
  std::string drawError;
  std::jthread opening;
  try {
    opening = std::jthread([this, &drawOpen, &drawError] { drawOpen = fDraw.Open(drawError); });
  } catch (const std::system_error&) {
    drawOpen = fDraw.Open(drawError);
  }
  if (!fEvents.Open(error)) return false;
  ::Display* x = fEvents.display;
  if (placement.adopted != 0) {
    fWindow = placement.adopted;
    fRoot = fWindow == RootWindow(x, fEvents.screen);
    // Told of its changes before its size is read, so that none after goes
    // untold. A root's visibility leaves out the windows over it, which are
    // its children: only another window can be covered.
    fEvents.error = 0;
    XSelectInput(x, fWindow, ExposureMask | StructureNotifyMask | (fRoot ? 0 : VisibilityChangeMask));
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x, fWindow, &attributes) || fEvents.error != 0) {
      error = "no window with the id " + WindowIdText(placement.adopted);
      return false;
    }
    fWidth = attributes.width;
    fHeight = attributes.height;
    // A host may map its window after the saver starts: till then nothing of it shows.
    fUnmapped = attributes.map_state == IsUnmapped;
    int rootX = 0, rootY = 0;
    ::Window child = 0;
    XTranslateCoordinates(x, fWindow, attributes.root, 0, 0, &rootX, &rootY, &child);
    fFrameOnRoot = BRect(float(rootX), float(rootY), float(rootX + fWidth - 1), float(rootY + fHeight - 1));
    fTellsResize = !fRoot && !placement.part;
    if (placement.part) {
      const render::HalfOpenBox part =
          render::HalfOpenBox::FromRect(placement.frame).Intersection({0, 0, fWidth, fHeight});
      if (part.IsEmpty()) {
        error = "the part of the window to draw in lies outside it";
        return false;
      }
      fOriginX = part.left;
      fOriginY = part.top;
      fWidth = part.Width();
      fHeight = part.Height();
    }
    fVisual = attributes.visual;
    fDepth = attributes.depth;
    fColormap = attributes.colormap != 0 ? attributes.colormap : fEvents.colormap;
  } else {
    const render::HalfOpenBox box = render::HalfOpenBox::FromRect(placement.frame);
    fWidth = box.Width();
    fHeight = box.Height();
    fVisual = fEvents.visual;
    fDepth = fEvents.depth;
    fColormap = fEvents.colormap;
    XSetWindowAttributes attributes{};
    attributes.background_pixel = BlackPixel(x, fEvents.screen);
    attributes.event_mask = ExposureMask | KeyPressMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask |
                            EnterWindowMask | StructureNotifyMask | VisibilityChangeMask;
    fWindow = XCreateWindow(x, RootWindow(x, fEvents.screen), box.left, box.top, unsigned(fWidth),
                            unsigned(fHeight), 0, fDepth, InputOutput, fVisual, CWBackPixel | CWEventMask,
                            &attributes);
    fOwn = true;
    NameWindow(x, fWindow, placement.title != nullptr ? placement.title : "Zulp");
    XSizeHints hints{};
    hints.flags = PPosition | PSize | PMinSize | PMaxSize;
    hints.x = box.left;
    hints.y = box.top;
    hints.width = hints.min_width = hints.max_width = fWidth;
    hints.height = hints.min_height = hints.max_height = fHeight;
    XSetWMNormalHints(x, fWindow, &hints);
    fDeleteWindow = XInternAtom(x, "WM_DELETE_WINDOW", False);
    XSetWMProtocols(x, fWindow, &fDeleteWindow, 1);
    if (placement.fullscreen) {
      const Atom state = XInternAtom(x, "_NET_WM_STATE", False);
      const Atom full = XInternAtom(x, "_NET_WM_STATE_FULLSCREEN", False);
      XChangeProperty(x, fWindow, state, XA_ATOM, 32, PropModeReplace, reinterpret_cast<const unsigned char*>(&full), 1);
      HidePointerOver(x, fWindow);
    }
  }
  XSync(x, False);
  if (fEvents.goneDrawable == fWindow) {
    error = "no window with the id " + WindowIdText(fWindow);
    return false;
  }
  if (!fRoot) WatchAncestors();

  // The window's own visual decides, whichever it is: a host may hand a
  // window whose visual is not the default but has the same layout.
  fSpace = SpaceOfVisual(x, fVisual, fDepth);
  if (fSpace == B_NO_COLOR_SPACE) {
    error = "the window's visual is not one Zulp can draw in (30, 24, 16, 15 or 8 bits deep)";
    return false;
  }
  if (fSpace == B_CMAP8) fColors.Allocate(fEvents.display, fColormap);
  if (opening.joinable()) opening.join();
  if (!drawOpen) {
    error = drawError;
    return false;
  }
  fGC = XCreateGC(fDraw.display, fWindow, 0, nullptr);
  if (!fImage.Make(fDraw, fVisual, fDepth, fWidth, fHeight, fDraw.shared)) {
    error = "cannot make an image of the window's size";
    return false;
  }
  // The aperture reaches pages of the image for many seconds; a frame that
  // reached one first would take its fault.
  fImage.MapPagesIn();
  if (fImage.IsShared()) {
    fCompletion = XShmGetEventBase(fDraw.display) + ShmCompletion;
    fWarmUp.Start(fDraw.display, fWindow, fImage.Image());
  }
  // Told of the monitors' changes before the rate is read, so that none after goes untold.
  if (fEvents.randr) XRRSelectInput(x, RootWindow(x, fEvents.screen), RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask);
  ReadRefreshPeriod();
  return true;
}

void X11Window::ReadRefreshPeriod() {
  if (!fEvents.Answers(Connection::kAnswerWait)) return;
  fRefreshPeriod = RefreshPeriodUnder(fEvents, fWindow, fOriginX + fWidth / 2, fOriginY + fHeight / 2);
}

void X11Window::Show() {
  if (!fOwn || !fEvents.Usable()) return;
  XMapRaised(fEvents.display, fWindow);
  XFlush(fEvents.display);
}

void X11Window::Hide() {
  if (!fOwn || !fEvents.Usable() || !fEvents.HasRoomFor(kRequestRoom)) return;
  XUnmapWindow(fEvents.display, fWindow);
  XFlush(fEvents.display);
}

render::Surface X11Window::SharedBacking(color_space space) {
  if (!fImage.IsShared() || space != fSpace || space == B_CMAP8) return {};
  return fImage.AsSurface(fSpace);
}

bool X11Window::Gone() const { return fDisconnected || fDraw.goneDrawable == fWindow; }

bool X11Window::ReadyToPresent() {
  if (fImage.Image() == nullptr || Gone()) return true;  // such a present sends nothing
  // Presents only send. The socket is looked at, and read, for an awaited
  // completion, and every few presents for errors (a window that is gone).
  // A server that hangs up wakes the window's thread, which sees it on the
  // events' connection before this thread's next present, as a rule.
  if (fAwaitingCompletion || ++fPresentsUnread >= kPresentsBetweenReads) {
    fPresentsUnread = 0;
    if (fDraw.Look().broken) {
      fDisconnected = true;
      return true;
    }
    // Read even where the socket holds nothing: a send that found the
    // server's answers waiting has taken them into xcb's buffer.
    XEventsQueued(fDraw.display, QueuedAfterReading);
    if (Gone()) return true;
    if (fAwaitingCompletion && !CompletionCame()) return false;
  }
  // Without shared memory the pixels go through the socket too.
  const size_t payload = fImage.IsShared() ? kRequestRoom : kRequestRoom + fLastPayload;
  return fDraw.HasRoomFor(payload);
}

void X11Window::Present(const render::Surface& backing, const render::BoxList& dirty) {
  if (fImage.Image() == nullptr || Gone()) return;
  const render::Surface target = fImage.AsSurface(fSpace);
  // Where the image is the backing store itself, the drawing writes it
  // anyway: no completion is asked for, nor waited for. Otherwise the next
  // copy into the image waits until the server has read this one.
  const bool lent = backing.bits == target.bits;
  const bool completes = fImage.IsShared() && !lent;
  XImage* image = fImage.Image();
  // Each box is a request the server handles on its own, so changes that lie
  // close together go as the box around them. The backing store is up to
  // date everywhere, so the wider box shows no stale pixel.
  const render::HalfOpenBox around = render::CloseBoundingBox(dirty);
  const render::Boxes boxes = around.IsEmpty() ? render::Boxes(dirty.begin(), dirty.end()) : render::Boxes(&around, 1);
  int32 count = 0;
  for (const render::HalfOpenBox& box : boxes) count += box.Intersection(target.Box()).IsEmpty() ? 0 : 1;
  int32 sent = 0;
  size_t payload = 0;
  for (const render::HalfOpenBox& box : boxes) {
    const render::HalfOpenBox area = box.Intersection(target.Box());
    if (area.IsEmpty()) continue;
    if (!lent) render::CopyPixels(target, area, area, backing, area);
    if (fSpace == B_CMAP8) fColors.ToServerPixels(target, area);
    ++sent;
    if (fImage.IsShared()) {
      // Only the last request asks for a completion: requests are carried out in order.
      XShmPutImage(fDraw.display, fWindow, fGC, image, area.left, area.top, fOriginX + area.left,
                   fOriginY + area.top, unsigned(area.Width()), unsigned(area.Height()),
                   completes && sent == count ? True : False);
    } else {
      XPutImage(fDraw.display, fWindow, fGC, image, area.left, area.top, fOriginX + area.left, fOriginY + area.top,
                unsigned(area.Width()), unsigned(area.Height()));
      payload += size_t(area.Width()) * size_t(area.Height()) * size_t(image->bits_per_pixel / 8);
    }
  }
  fLastPayload = payload;
  if (sent > 0) fWarmUp.AfterPresent(fGC);
  if (sent > 0 || fFillsUnflushed) fDraw.Send();
  fFillsUnflushed = false;
  if (sent > 0 && completes) fAwaitingCompletion = true;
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
  if (fImage.Image() == nullptr || Gone() || boxes.IsEmpty()) return;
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
    rectangles[count++] = {short(fOriginX + area.left), short(fOriginY + area.top),
                           static_cast<unsigned short>(area.Width()), static_cast<unsigned short>(area.Height())};
    if (count == int(std::size(rectangles))) {
      XFillRectangles(fDraw.display, fWindow, fGC, rectangles, count);
      count = 0;
    }
  }
  if (count > 0) XFillRectangles(fDraw.display, fWindow, fGC, rectangles, count);
  fFillsUnflushed = true;  // the present that follows sends them
}

int X11Window::EventDescriptor() const { return fLostTold ? -1 : ConnectionNumber(fEvents.display); }

bool X11Window::NextEvent(InputEvent& out) {
  if (fLostTold) return false;
  ::Display* x = fEvents.display;
  // A connection the server closed is not read: Xlib would end the process.
  if (fEvents.Broken()) {
    fDisconnected = true;  // the drawing connection goes to the same server
    out = InputEvent();
    out.kind = InputEvent::Kind::WindowLost;
    out.displayGone = true;
    fLostTold = true;
    return true;
  }
  while (XEventsQueued(x, QueuedAfterReading) > 0) {
    XEvent event;
    XNextEvent(x, &event);
    if (event.type == UnmapNotify && event.xunmap.window == fWindow) fUnmapped = true;
    if (event.type == MapNotify && event.xmap.window == fWindow) fUnmapped = false;
    if (event.type == UnmapNotify && NoteAncestor(event.xunmap.window, false)) continue;
    if (event.type == MapNotify && NoteAncestor(event.xmap.window, true)) continue;
    if (event.type == VisibilityNotify && event.xvisibility.window == fWindow) {
      fCovered = event.xvisibility.state == VisibilityFullyObscured;
      continue;
    }
    if (event.type == ReparentNotify) {
      WatchAncestors();
      continue;
    }
    // A monitor's mode changed: the rate under the window is read again.
    if (fEvents.randrEvents >= 0 && (event.type == fEvents.randrEvents + RRScreenChangeNotify ||
                                     event.type == fEvents.randrEvents + RRNotify)) {
      ReadRefreshPeriod();
      continue;
    }
    if (event.type == ConfigureNotify && event.xconfigure.window == fWindow) {
      // Moved, perhaps onto another monitor, or given another size by its owner.
      ReadRefreshPeriod();
      if (fTellsResize && (event.xconfigure.width != fWidth || event.xconfigure.height != fHeight)) {
        out = InputEvent();
        out.kind = InputEvent::Kind::Resized;
        return true;
      }
      continue;
    }
    if (!TranslateEvent(event, fWindow, fDeleteWindow, out)) continue;
    if (out.kind == InputEvent::Kind::Exposed) {
      // In the drawn part's coordinates; exposures elsewhere in the window are not ours.
      const BRect part(0, 0, float(fWidth - 1), float(fHeight - 1));
      out.area = out.area.OffsetByCopy(-float(fOriginX), -float(fOriginY)) & part;
      if (!out.area.IsValid()) continue;
    }
    if (out.kind == InputEvent::Kind::WindowLost) fLostTold = true;
    return true;
  }
  return false;
}

void X11Window::WatchAncestors() {
  ::Display* x = fEvents.display;
  fAncestors.clear();
  ::Window below = fWindow;
  // A toolkit's window and a window manager's frame or two; bounded all the same.
  for (int depth = 0; depth < 32; ++depth) {
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(x, below, &root, &parent, &children, &count)) break;
    if (children != nullptr) XFree(children);
    if (parent == 0 || parent == root) break;
    // Told first, then looked at: no change after the look goes untold.
    XSelectInput(x, parent, StructureNotifyMask);
    XWindowAttributes attributes{};
    if (!XGetWindowAttributes(x, parent, &attributes)) break;
    fAncestors.push_back({parent, attributes.map_state != IsUnmapped});
    below = parent;
  }
  NoteAncestorsUnmapped();
}

bool X11Window::NoteAncestor(::Window window, bool mapped) {
  const auto ancestor = std::find_if(fAncestors.begin(), fAncestors.end(),
                                     [window](const Ancestor& a) { return a.window == window; });
  if (ancestor == fAncestors.end()) return false;
  ancestor->mapped = mapped;
  NoteAncestorsUnmapped();
  return true;
}

void X11Window::NoteAncestorsUnmapped() {
  fAncestorUnmapped = std::any_of(fAncestors.begin(), fAncestors.end(), [](const Ancestor& a) { return !a.mapped; });
}

Bool X11Window::IsCompletion(::Display*, XEvent* event, XPointer self) {
  return event->type == reinterpret_cast<X11Window*>(self)->fCompletion;
}

bool X11Window::CompletionCame() {
  XEvent event;
  // Only among the events already read: looking further would read the socket again.
  if (XEventsQueued(fDraw.display, QueuedAlready) > 0 &&
      XCheckIfEvent(fDraw.display, &event, IsCompletion, reinterpret_cast<XPointer>(this))) {
    fAwaitingCompletion = false;
    return true;
  }
  return false;
}

}  // namespace display::x11
