#include "X11Display.h"

#include "Errors.h"
#include "InterfaceDefs.h"
#include "OS.h"
#include "Painter.h"
#include "PixelBuffer.h"
#include "PixelFormat.h"

#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

namespace display {
namespace {

color_space SpaceOfVisual(const XVisualInfo& info, int bitsPerPixel) {
  if (info.c_class == TrueColor || info.c_class == DirectColor) {
    if (bitsPerPixel == 32 && info.red_mask == 0xff0000 && info.green_mask == 0xff00 && info.blue_mask == 0xff) {
      return B_RGB32;
    }
    if (bitsPerPixel == 16 && info.red_mask == 0xf800 && info.green_mask == 0x7e0 && info.blue_mask == 0x1f) {
      return B_RGB16;
    }
    if (bitsPerPixel == 16 && info.red_mask == 0x7c00 && info.green_mask == 0x3e0 && info.blue_mask == 0x1f) {
      return B_RGB15;
    }
  }
  if ((info.c_class == PseudoColor || info.c_class == StaticColor || info.c_class == GrayScale ||
       info.c_class == StaticGray) && bitsPerPixel == 8) {
    return B_CMAP8;
  }
  return B_NO_COLOR_SPACE;
}

int BitsPerPixel(::Display* display, int depth) {
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  int bits = 0;
  for (int i = 0; i < count; ++i) {
    if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
  }
  if (formats != nullptr) XFree(formats);
  return bits;
}

// The colour space of any visual of the display: by class, depth, bits per pixel and masks.
color_space SpaceOfAnyVisual(::Display* display, Visual* visual, int depth) {
  XVisualInfo wanted{};
  wanted.visualid = XVisualIDFromVisual(visual);
  int count = 0;
  XVisualInfo* found = XGetVisualInfo(display, VisualIDMask, &wanted, &count);
  if (found == nullptr) return B_NO_COLOR_SPACE;
  const color_space space = found[0].depth == depth ? SpaceOfVisual(found[0], BitsPerPixel(display, depth))
                                                    : B_NO_COLOR_SPACE;
  XFree(found);
  return space;
}

}  // namespace

struct X11Display::Connection {
  ::Display* display = nullptr;
  int screen = 0;
  Visual* visual = nullptr;
  int depth = 0;
  color_space space = B_NO_COLOR_SPACE;
  bool shared = false;
  Colormap colormap = 0;
  // The last error of a request on this connection, and the last drawable
  // that a request found gone (BadWindow, BadDrawable).
  std::atomic<int> error{0};
  std::atomic<unsigned long> goneDrawable{0};

  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  bool Open(std::string& error);
};

namespace {

// Every open connection, for the error handler: Xlib calls it with the
// display only. Nobody calls Xlib while holding this lock.
std::mutex gConnectionsLock;
std::vector<X11Display::Connection*> gConnections;

// Errors of requests are answered as results where the layer looks at them,
// never by ending the process; each connection keeps its own.
int RecordError(::Display* display, XErrorEvent* event) {
  std::lock_guard guard(gConnectionsLock);
  for (X11Display::Connection* connection : gConnections) {
    if (connection->display != display) continue;
    connection->error = event->error_code;
    if (event->error_code == BadWindow || event->error_code == BadDrawable) {
      connection->goneDrawable = event->resourceid;
    }
  }
  return 0;
}

// An image in the visual's format, in shared memory where the server offers it.
class ServerImage {
 public:
  ~ServerImage() { Release(); }

  bool Make(X11Display::Connection& connection, Visual* visual, int depth, int32 width, int32 height, bool shared) {
    Release();
    ::Display* display = connection.display;
    fDisplay = display;
    if (shared) {
      fImage = XShmCreateImage(display, visual, unsigned(depth), ZPixmap, nullptr, &fSegment, unsigned(width),
                               unsigned(height));
      if (fImage != nullptr) {
        fSegment.shmid = shmget(IPC_PRIVATE, size_t(fImage->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
        if (fSegment.shmid >= 0) {
          fSegment.shmaddr = fImage->data = static_cast<char*>(shmat(fSegment.shmid, nullptr, 0));
          fSegment.readOnly = False;
          connection.error = 0;
          const bool attached = fSegment.shmaddr != reinterpret_cast<char*>(-1) && XShmAttach(display, &fSegment);
          XSync(display, False);
          // Marked for removal now: it goes when both sides have detached.
          shmctl(fSegment.shmid, IPC_RMID, nullptr);
          if (attached && connection.error == 0) {
            fShared = true;
            return true;
          }
          if (fSegment.shmaddr != reinterpret_cast<char*>(-1)) shmdt(fSegment.shmaddr);
        }
        fImage->data = nullptr;
        XDestroyImage(fImage);
        fImage = nullptr;
      }
    }
    // Plain client memory: a remote display, or a server without MIT-SHM.
    const int bits = BitsPerPixel(display, depth);
    if (bits == 0) return false;
    const int rowBytes = (width * bits / 8 + 3) / 4 * 4;
    char* data = static_cast<char*>(std::calloc(size_t(rowBytes) * size_t(height), 1));
    if (data == nullptr) return false;
    fImage = XCreateImage(display, visual, unsigned(depth), ZPixmap, 0, data, unsigned(width), unsigned(height), 32,
                          rowBytes);
    if (fImage == nullptr) std::free(data);
    return fImage != nullptr;
  }

  void Release() {
    if (fImage == nullptr) return;
    if (fShared) {
      XShmDetach(fDisplay, &fSegment);
      XSync(fDisplay, False);
      shmdt(fSegment.shmaddr);
      fImage->data = nullptr;
    }
    XDestroyImage(fImage);  // frees client memory
    fImage = nullptr;
    fShared = false;
  }

  [[nodiscard]] XImage* Image() const { return fImage; }
  [[nodiscard]] bool IsShared() const { return fShared; }
  [[nodiscard]] render::Surface AsSurface(color_space space) const {
    if (fImage == nullptr) return {};
    return {reinterpret_cast<uint8*>(fImage->data), fImage->bytes_per_line, fImage->width, fImage->height, space};
  }

 private:
  ::Display* fDisplay = nullptr;
  XImage* fImage = nullptr;
  XShmSegmentInfo fSegment{};
  bool fShared = false;
};

}  // namespace

X11Display::Connection::~Connection() {
  if (display == nullptr) return;
  {
    std::lock_guard guard(gConnectionsLock);
    gConnections.erase(std::find(gConnections.begin(), gConnections.end(), this));
  }
  XCloseDisplay(display);
}

bool X11Display::Connection::Open(std::string& message) {
  display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    const char* name = std::getenv("DISPLAY");
    message = std::string("cannot open the X display '") + (name != nullptr ? name : "") + "'";
    return false;
  }
  {
    std::lock_guard guard(gConnectionsLock);
    gConnections.push_back(this);
  }
  screen = DefaultScreen(display);
  visual = DefaultVisual(display, screen);
  depth = DefaultDepth(display, screen);
  colormap = DefaultColormap(display, screen);
  space = SpaceOfAnyVisual(display, visual, depth);
  int major = 0, minor = 0;
  Bool pixmaps = False;
  // Shared memory only works for a server on this machine.
  const char* name = DisplayString(display);
  const bool local = name != nullptr && (name[0] == ':' || std::strncmp(name, "unix:", 5) == 0);
  int opcode = 0, firstEvent = 0, firstError = 0;
  shared = local && XQueryExtension(display, "MIT-SHM", &opcode, &firstEvent, &firstError) &&
           XShmQueryVersion(display, &major, &minor, &pixmaps);
  return true;
}

// A window on the X display: events on one connection, drawing on another.
class X11Window final : public DisplayWindow {
 public:
  X11Window() = default;
  ~X11Window() override {
    fImage.Release();
    if (fDraw.display != nullptr && fGC != nullptr) XFreeGC(fDraw.display, fGC);
    if (fOwn && fEvents.display != nullptr) XDestroyWindow(fEvents.display, fWindow);
  }

  bool Make(unsigned long adopted, BRect frame, const char* title, bool fullscreen, std::string& error) {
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
    fSpace = SpaceOfAnyVisual(x, fVisual, fDepth);
    if (fSpace == B_NO_COLOR_SPACE) {
      error = "the window's visual is not one Zulp can draw in (24, 16, 15 or 8 bits deep)";
      return false;
    }
    if (fSpace == B_CMAP8) MapColors();
    fGC = XCreateGC(fDraw.display, fWindow, 0, nullptr);
    if (!fImage.Make(fDraw, fVisual, fDepth, fWidth, fHeight, fDraw.shared)) {
      error = "cannot make an image of the window's size";
      return false;
    }
    if (fImage.IsShared()) fCompletion = XShmGetEventBase(fDraw.display) + ShmCompletion;
    return true;
  }

  [[nodiscard]] int32 Width() const { return fWidth; }
  [[nodiscard]] int32 Height() const { return fHeight; }

  void Show() override {
    if (!fOwn) return;
    XMapRaised(fEvents.display, fWindow);
    XFlush(fEvents.display);
  }

  void Hide() override {
    if (!fOwn) return;
    XUnmapWindow(fEvents.display, fWindow);
    XFlush(fEvents.display);
  }

  // The image in shared memory is the backing store itself when the module
  // draws in the visual's own format and nothing is painted over it.
  render::Surface SharedBacking(color_space space) override {
    if (!fImage.IsShared() || space != fSpace || space == B_CMAP8) return {};
    return fImage.AsSurface(fSpace);
  }

  // Called with the window locked, which is what keeps the drawing
  // connection to one thread at a time.
  void Present(const render::Surface& backing, const BRegion& dirty) override {
    if (fImage.Image() == nullptr || WindowGone()) return;
    fUnsent.Include(&dirty);
    // While the server still reads the shared image, the changes wait for the next present.
    if (fAwaitingCompletion && !AwaitCompletion(0)) return;
    const render::Surface target = fImage.AsSurface(fSpace);
    const bool lent = backing.bits == target.bits;
    BRegion sent;
    for (const render::HalfOpenBox& box : fUnsent.Boxes()) {
      const render::HalfOpenBox area = box.Intersection(target.Box());
      if (area.IsEmpty()) continue;
      if (!lent) render::CopyPixels(target, area, area, backing, area);
      if (fSpace == B_CMAP8) ToServerPixels(target, area);
      sent.Include(area);
    }
    fUnsent.MakeEmpty();
    const int32 count = sent.CountRects();
    if (count == 0) return;
    XImage* image = fImage.Image();
    for (int32 i = 0; i < count; ++i) {
      const render::HalfOpenBox& box = sent.Boxes()[i];
      if (fImage.IsShared()) {
        // Only the last request asks for a completion: requests are carried out in order.
        XShmPutImage(fDraw.display, fWindow, fGC, image, box.left, box.top, box.left, box.top, unsigned(box.Width()),
                     unsigned(box.Height()), i == count - 1 ? True : False);
      } else {
        XPutImage(fDraw.display, fWindow, fGC, image, box.left, box.top, box.left, box.top, unsigned(box.Width()),
                  unsigned(box.Height()));
      }
    }
    XFlush(fDraw.display);
    if (fImage.IsShared()) {
      // The image's memory is written again next frame: wait, for a while, until the server has read it.
      fAwaitingCompletion = true;
      AwaitCompletion(kCompletionWait);
    } else {
      // Errors (a window that is gone) are read as they come, without waiting.
      XEventsQueued(fDraw.display, QueuedAfterReading);
    }
  }

  [[nodiscard]] int EventDescriptor() const override { return ConnectionNumber(fEvents.display); }

  bool NextEvent(InputEvent& out) override {
    ::Display* x = fEvents.display;
    while (XPending(x) > 0) {
      XEvent event;
      XNextEvent(x, &event);
      if (Translate(event, out)) return true;
    }
    return false;
  }

 private:
  // How long a present waits for the server to have read the shared image;
  // beyond it the server is taken to be busy, and presenting goes on later.
  static constexpr bigtime_t kCompletionWait = 50000;

  static Bool IsCompletion(::Display*, XEvent* event, XPointer self) {
    return event->type == reinterpret_cast<X11Window*>(self)->fCompletion;
  }

  // A request found the window gone: whoever owned it destroyed it.
  [[nodiscard]] bool WindowGone() const { return fDraw.goneDrawable == fWindow; }

  // True once the completion of the last shared put has come; waits at most
  // `timeout` for it, and never once the window is gone.
  bool AwaitCompletion(bigtime_t timeout) {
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

  bool Translate(const XEvent& event, InputEvent& out) {
    out = InputEvent();
    switch (event.type) {
      case Expose:
        out.kind = InputEvent::Kind::Exposed;
        out.area = BRect(float(event.xexpose.x), float(event.xexpose.y), float(event.xexpose.x + event.xexpose.width - 1),
                         float(event.xexpose.y + event.xexpose.height - 1));
        return true;
      case KeyPress: {
        out.kind = InputEvent::Kind::KeyDown;
        out.where = BPoint(float(event.xkey.x), float(event.xkey.y));
        XKeyEvent key = event.xkey;
        KeySym symbol = 0;
        char text[8] = {};
        const int length = XLookupString(&key, text, sizeof text - 1, &symbol, nullptr);
        const char special = SpecialKey(symbol);
        if (special != 0) {
          out.bytes[0] = special;
        } else if (length > 0) {
          std::memcpy(out.bytes, text, size_t(length));
        }
        return true;
      }
      case ButtonPress:
      case ButtonRelease:
        out.kind = event.type == ButtonPress ? InputEvent::Kind::MouseDown : InputEvent::Kind::MouseUp;
        out.where = BPoint(float(event.xbutton.x), float(event.xbutton.y));
        out.buttons = event.xbutton.button == Button1   ? uint32(B_PRIMARY_MOUSE_BUTTON)
                      : event.xbutton.button == Button3 ? uint32(B_SECONDARY_MOUSE_BUTTON)
                                                        : uint32(B_TERTIARY_MOUSE_BUTTON);
        return true;
      case MotionNotify:
        out.kind = InputEvent::Kind::MouseMoved;
        out.where = BPoint(float(event.xmotion.x), float(event.xmotion.y));
        out.buttons = (event.xmotion.state & Button1Mask) ? uint32(B_PRIMARY_MOUSE_BUTTON) : 0u;
        return true;
      case ClientMessage:
        if (Atom(event.xclient.data.l[0]) != fDeleteWindow) return false;
        out.kind = InputEvent::Kind::CloseRequested;
        return true;
      case DestroyNotify:
        if (event.xdestroywindow.window != fWindow) return false;
        out.kind = InputEvent::Kind::WindowLost;
        return true;
      default:
        return false;
    }
  }

  static char SpecialKey(KeySym symbol) {
    switch (symbol) {
      case XK_Left: return B_LEFT_ARROW;
      case XK_Right: return B_RIGHT_ARROW;
      case XK_Up: return B_UP_ARROW;
      case XK_Down: return B_DOWN_ARROW;
      case XK_Home: return B_HOME;
      case XK_End: return B_END;
      case XK_Page_Up: return B_PAGE_UP;
      case XK_Page_Down: return B_PAGE_DOWN;
      case XK_Escape: return B_ESCAPE;
      case XK_Return:
      case XK_KP_Enter: return B_RETURN;
      case XK_BackSpace: return B_BACKSPACE;
      case XK_Delete: return B_DELETE;
      case XK_Tab: return B_TAB;
      default: return 0;
    }
  }

  // On an 8-bit display, each of the layer's colours gets the server's
  // nearest pixel value in the window's colour map.
  void MapColors() {
    const color_map* map = system_colors();
    for (int i = 0; i < 256; ++i) {
      XColor color{};
      color.red = uint16(map->color_list[i].red * 257);
      color.green = uint16(map->color_list[i].green * 257);
      color.blue = uint16(map->color_list[i].blue * 257);
      fServerPixel[i] = XAllocColor(fEvents.display, fColormap, &color) ? uint8(color.pixel) : uint8(i);
    }
  }

  void ToServerPixels(const render::Surface& target, const render::HalfOpenBox& box) const {
    for (int32 y = box.top; y < box.bottom; ++y) {
      uint8* row = target.Row(y);
      for (int32 x = box.left; x < box.right; ++x) row[x] = fServerPixel[row[x]];
    }
  }

  X11Display::Connection fEvents;
  X11Display::Connection fDraw;
  ::Window fWindow = 0;
  bool fOwn = false;
  int32 fWidth = 0, fHeight = 0;
  Visual* fVisual = nullptr;
  int fDepth = 0;
  Colormap fColormap = 0;
  color_space fSpace = B_NO_COLOR_SPACE;
  GC fGC = nullptr;
  ServerImage fImage;
  int fCompletion = -1;
  bool fAwaitingCompletion = false;
  BRegion fUnsent;  // changes not yet sent: the server was still reading the image
  Atom fDeleteWindow = 0;
  uint8 fServerPixel[256] = {};
};

std::shared_ptr<X11Display> X11Display::Open(std::string& error) {
  static const bool threads = XInitThreads() != 0;
  (void)threads;
  XSetErrorHandler(RecordError);
  std::shared_ptr<X11Display> display(new X11Display);
  display->fMain = std::make_unique<Connection>();
  if (!display->fMain->Open(error)) return nullptr;
  if (display->fMain->space == B_NO_COLOR_SPACE) {
    error = "the X display's visual is not one Zulp can draw in (24, 16, 15 or 8 bits deep)";
    return nullptr;
  }
  display->fArea = display->RootFrame();
  display->fSpace = display->fMain->space;
  display->fSource = RootWindow(display->fMain->display, display->fMain->screen);
  return display;
}

X11Display::~X11Display() = default;

BRect X11Display::RootFrame() const {
  ::Display* x = fMain->display;
  return BRect(0, 0, float(DisplayWidth(x, fMain->screen) - 1), float(DisplayHeight(x, fMain->screen) - 1));
}

bool X11Display::WindowFrame(unsigned long window, BRect& frame, std::string& error) const {
  std::lock_guard guard(fLock);
  ::Display* x = fMain->display;
  XWindowAttributes attributes{};
  fMain->error = 0;
  if (!XGetWindowAttributes(x, window, &attributes) || fMain->error != 0) {
    error = "no window with the id " + std::to_string(window);
    return false;
  }
  int rootX = 0, rootY = 0;
  ::Window child = 0;
  XTranslateCoordinates(x, window, RootWindow(x, fMain->screen), 0, 0, &rootX, &rootY, &child);
  frame = BRect(float(rootX), float(rootY), float(rootX + attributes.width - 1), float(rootY + attributes.height - 1));
  return true;
}

unsigned long X11Display::RootWindowId() const { return RootWindow(fMain->display, fMain->screen); }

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

void X11Display::SetScreenPicture(const render::Surface& picture) {
  std::lock_guard guard(fLock);
  fPicture = picture;
}

unsigned long X11Display::CreateScreenPixmap() {
  std::lock_guard guard(fLock);
  const render::HalfOpenBox box = render::HalfOpenBox::FromRect(fArea);
  const Pixmap pixmap = XCreatePixmap(fMain->display, RootWindow(fMain->display, fMain->screen),
                                      unsigned(box.Width()), unsigned(box.Height()), unsigned(fMain->depth));
  XSync(fMain->display, False);
  return pixmap;
}

BRect X11Display::ScreenFrame() const {
  std::lock_guard guard(fLock);
  return BRect(0, 0, fArea.Width(), fArea.Height());
}

color_space X11Display::ScreenColorSpace() const {
  std::lock_guard guard(fLock);
  return fSpace;
}

status_t X11Display::CaptureScreen(const render::Surface& into, BRect area) {
  std::lock_guard guard(fLock);
  if (fPicture.IsValid()) {
    const render::HalfOpenBox wanted = render::HalfOpenBox::FromRect(area);
    render::FillBox(into, into.Box(), into.Box(), {render::PackColor(into.space, make_color(0, 0, 0)), 0, B_SOLID_HIGH});
    render::CopyPixels(into, fPicture.Box().Offset(-wanted.left, -wanted.top), into.Box(), fPicture, fPicture.Box());
    return B_OK;
  }
  ::Display* x = fMain->display;
  // The area in the source's coordinates: the root's, offset by the screen
  // area; a pixmap's own, which starts at the screen area's corner.
  const bool fromRoot = fSource == RootWindow(x, fMain->screen);
  const render::HalfOpenBox wanted = render::HalfOpenBox::FromRect(area);
  const int32 dx = fromRoot ? int32(fArea.left) : 0, dy = fromRoot ? int32(fArea.top) : 0;
  ::Window rootReturn = 0;
  int sx = 0, sy = 0;
  unsigned width = 0, height = 0, border = 0, depth = 0;
  if (!XGetGeometry(x, fSource, &rootReturn, &sx, &sy, &width, &height, &border, &depth)) return B_ERROR;
  const render::HalfOpenBox source =
      wanted.Offset(dx, dy).Intersection(render::HalfOpenBox{0, 0, int32(width), int32(height)});
  if (source.IsEmpty()) return B_BAD_VALUE;

  ServerImage image;
  if (!image.Make(*fMain, fMain->visual, fMain->depth, source.Width(), source.Height(), fMain->shared)) {
    return B_NO_MEMORY;
  }
  fMain->error = 0;
  bool got = false;
  if (image.IsShared()) {
    got = XShmGetImage(x, fSource, image.Image(), source.left, source.top, AllPlanes);
  } else if (XImage* plain = XGetImage(x, fSource, source.left, source.top, unsigned(source.Width()),
                                       unsigned(source.Height()), AllPlanes, ZPixmap)) {
    for (int32 row = 0; row < source.Height(); ++row) {
      std::memcpy(image.Image()->data + ptrdiff_t(row) * image.Image()->bytes_per_line,
                  plain->data + ptrdiff_t(row) * plain->bytes_per_line,
                  size_t(std::min(image.Image()->bytes_per_line, plain->bytes_per_line)));
    }
    XDestroyImage(plain);
    got = true;
  }
  XSync(x, False);
  if (!got || fMain->error != 0) return B_ERROR;

  render::Surface pixels = image.AsSurface(fMain->space);
  render::PixelBuffer colours;
  if (fMain->space == B_CMAP8) {
    // The server's pixel values, through its colour map, to colours.
    XColor entries[256];
    for (int i = 0; i < 256; ++i) entries[i].pixel = unsigned(i);
    XQueryColors(x, fMain->colormap, entries, 256);
    if (colours.Allocate(source.Width(), source.Height(), B_RGB32) != B_OK) return B_NO_MEMORY;
    for (int32 row = 0; row < source.Height(); ++row) {
      const uint8* in = pixels.Row(row);
      auto* out = reinterpret_cast<uint32*>(colours.View().Row(row));
      for (int32 column = 0; column < source.Width(); ++column) {
        const XColor& c = entries[in[column]];
        out[column] = 0xff000000u | uint32(c.red >> 8) << 16 | uint32(c.green >> 8) << 8 | uint32(c.blue >> 8);
      }
    }
    pixels = colours.View();
  }
  // Where the clipped source lands in the bitmap.
  const render::HalfOpenBox target = source.Offset(-dx - wanted.left, -dy - wanted.top);
  render::CopyPixels(into, target, into.Box(), pixels, pixels.Box());
  return B_OK;
}

std::unique_ptr<DisplayWindow> X11Display::MakeWindow(unsigned long adopted, BRect frame, const char* title,
                                                      bool fullscreen, std::string& error) {
  auto window = std::make_unique<X11Window>();
  if (!window->Make(adopted, frame, title, fullscreen, error)) return nullptr;
  return window;
}

std::unique_ptr<DisplayWindow> X11Display::OpenWindow(BRect frame, const char* title) {
  std::string error;
  return OpenWindow(frame, title, error);
}

std::unique_ptr<DisplayWindow> X11Display::OpenWindow(BRect frame, const char* title, std::string& error) {
  return MakeWindow(0, frame, title, false, error);
}

std::unique_ptr<DisplayWindow> X11Display::OpenFullscreenWindow(const char* title, std::string& error) {
  return MakeWindow(0, RootFrame(), title, true, error);
}

std::unique_ptr<DisplayWindow> X11Display::AdoptWindow(unsigned long window, std::string& error) {
  return MakeWindow(window, BRect(), nullptr, false, error);
}

}  // namespace display
