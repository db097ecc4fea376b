#include "WaylandWindow.h"

#include "ColorSpaceTable.h"
#include "OS.h"
#include "OneShotTimer.h"
#include "Painter.h"
#include "RegionAlgebra.h"
#include "WaylandConnection.h"
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include <algorithm>
#include <optional>

namespace display::wayland {
namespace {

// How long the compositor may take to configure a new window.
constexpr bigtime_t kConfigureWait = 5000000;

// A thread that keeps presenting reads the connection at least once a
// refresh period; after this many periods without a read, the window's
// thread reads it again itself.
constexpr bigtime_t kQuietPeriods = 4;
constexpr bigtime_t kLeastQuiet = 20000;

// The wl_shm format a space's pixels go in as they are; none for the indexed ones.
std::optional<uint32> FormatOf(color_space space) {
  const render::ColorSpaceTraits* traits = render::TraitsOf(space);
  if (traits == nullptr || traits->waylandFormat == render::kNoWaylandFormat || traits->redMask == 0) return {};
  return traits->waylandFormat;
}

}  // namespace

WaylandWindow::~WaylandWindow() {
  if (fWaitSet >= 0) close(fWaitSet);
  if (fHandOver >= 0) close(fHandOver);
  if (fFrame != nullptr) wl_callback_destroy(fFrame);
  if (fFractional != nullptr) wp_fractional_scale_v1_destroy(fFractional);
  if (fViewport != nullptr) wp_viewport_destroy(fViewport);
  if (fDecoration != nullptr) zxdg_toplevel_decoration_v1_destroy(fDecoration);
  if (fToplevel != nullptr) xdg_toplevel_destroy(fToplevel);
  if (fShellSurface != nullptr) xdg_surface_destroy(fShellSurface);
  if (fLayer != nullptr) zwlr_layer_surface_v1_destroy(fLayer);
  if (fSurface != nullptr) wl_surface_destroy(fSurface);
  if (fConnection != nullptr) fConnection->Flush();
}

void WaylandWindow::MakeLayer(const Output* output) {
  fLayer = zwlr_layer_shell_v1_get_layer_surface(fConnection->layerShell, fSurface,
                                                 output != nullptr ? output->proxy : nullptr,
                                                 ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "zulp");
  static const zwlr_layer_surface_v1_listener listener = {.configure = LayerConfigure, .closed = LayerClosed};
  zwlr_layer_surface_v1_add_listener(fLayer, &listener, this);
  // Over the whole output, panels and bars too, with the keyboard to itself.
  zwlr_layer_surface_v1_set_anchor(fLayer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                               ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  zwlr_layer_surface_v1_set_size(fLayer, 0, 0);
  zwlr_layer_surface_v1_set_exclusive_zone(fLayer, -1);
  zwlr_layer_surface_v1_set_keyboard_interactivity(fLayer, ZWLR_LAYER_SURFACE_V1_KEYBOARD_INTERACTIVITY_EXCLUSIVE);
}

void WaylandWindow::MakeToplevel(const Output* output, int32 width, int32 height, const char* title, Kind kind) {
  fShellSurface = xdg_wm_base_get_xdg_surface(fConnection->shell, fSurface);
  static const xdg_surface_listener surfaceListener = {.configure = Configure};
  xdg_surface_add_listener(fShellSurface, &surfaceListener, this);
  fToplevel = xdg_surface_get_toplevel(fShellSurface);
  static const xdg_toplevel_listener toplevelListener = {
      .configure = ToplevelConfigure,
      .close = ToplevelClose,
      .configure_bounds = [](void*, xdg_toplevel*, int32_t, int32_t) {},
      .wm_capabilities = [](void*, xdg_toplevel*, wl_array*) {},
  };
  xdg_toplevel_add_listener(fToplevel, &toplevelListener, this);
  xdg_toplevel_set_title(fToplevel, title != nullptr ? title : "Zulp");
  xdg_toplevel_set_app_id(fToplevel, "zulp");
  if (kind == Kind::FullScreen) {
    xdg_toplevel_set_fullscreen(fToplevel, output != nullptr ? output->proxy : nullptr);
    return;
  }
  // A window of one size: tiling compositors float such windows. Its title
  // bar and border are the compositor's, where it draws them.
  xdg_toplevel_set_min_size(fToplevel, width, height);
  xdg_toplevel_set_max_size(fToplevel, width, height);
  if (fConnection->decorations != nullptr) {
    fDecoration = zxdg_decoration_manager_v1_get_toplevel_decoration(fConnection->decorations, fToplevel);
    zxdg_toplevel_decoration_v1_set_mode(fDecoration, ZXDG_TOPLEVEL_DECORATION_V1_MODE_SERVER_SIDE);
  }
}

bool WaylandWindow::FitOutput(const Output* output, std::string& error) {
  const int32 shownWidth = fConfiguredWidth, shownHeight = fConfiguredHeight;
  const int32 outputWidth = output != nullptr ? output->ShownWidth() : 0;
  const int32 outputHeight = output != nullptr ? output->ShownHeight() : 0;
  if (shownWidth <= 0 || shownHeight <= 0) {
    if (outputWidth <= 0 || outputHeight <= 0) {
      error = "the Wayland compositor gave the full-screen window no size";
      return false;
    }
    fWidth = outputWidth;
    fHeight = outputHeight;
    return true;
  }
  // The output's pixels: its mode, which the surface covers; without one,
  // the surface's size at the scale the compositor prefers.
  int32 width = outputWidth, height = outputHeight;
  if ((width <= 0 || height <= 0) && fPreferredScale > 0) {
    width = int32((int64(shownWidth) * fPreferredScale + 60) / 120);
    height = int32((int64(shownHeight) * fPreferredScale + 60) / 120);
  } else if (width <= 0 || height <= 0) {
    const int32 scale = output != nullptr ? output->scale : 1;
    width = shownWidth * scale;
    height = shownHeight * scale;
  }
  if (!ShowBuffersOver(width, height, shownWidth, shownHeight)) {
    // No way to show a buffer at another size: the output's whole factor, as the compositor scales it.
    const int32 scale = output != nullptr ? output->scale : 1;
    width = shownWidth * scale;
    height = shownHeight * scale;
    wl_surface_set_buffer_scale(fSurface, scale);
  }
  fWidth = width;
  fHeight = height;
  return true;
}

bool WaylandWindow::ShowBuffersOver(int32 width, int32 height, int32 shownWidth, int32 shownHeight) {
  const bool whole = width % shownWidth == 0 && height % shownHeight == 0 && width / shownWidth == height / shownHeight;
  if (whole) {
    if (fViewport != nullptr) wp_viewport_set_destination(fViewport, -1, -1);
    wl_surface_set_buffer_scale(fSurface, width / shownWidth);
    return true;
  }
  if (fConnection->viewporter == nullptr) return false;
  // A fractional scale: the buffer is shown at the surface's size, pixel for output pixel.
  if (fViewport == nullptr) fViewport = wp_viewporter_get_viewport(fConnection->viewporter, fSurface);
  wl_surface_set_buffer_scale(fSurface, 1);
  wp_viewport_set_destination(fViewport, shownWidth, shownHeight);
  return true;
}

bool WaylandWindow::Make(Connection& connection, const Output* output, int32 width, int32 height,
                         const char* title, Kind kind, color_space space, std::string& error) {
  fConnection = &connection;
  if (output != nullptr && output->refresh > 0) fRefreshPeriod = bigtime_t(1e9 / output->refresh);
  fSurface = wl_compositor_create_surface(connection.compositor);
  if (kind == Kind::FullScreen && connection.fractionalScale != nullptr) {
    fFractional = wp_fractional_scale_manager_v1_get_fractional_scale(connection.fractionalScale, fSurface);
    static const wp_fractional_scale_v1_listener listener = {.preferred_scale = PreferredScale};
    wp_fractional_scale_v1_add_listener(fFractional, &listener, this);
  }
  if (kind == Kind::FullScreen && connection.layerShell != nullptr) {
    MakeLayer(output);
  } else {
    MakeToplevel(output, width, height, title, kind);
  }
  wl_surface_commit(fSurface);
  if (!connection.RoundTrip(kConfigureWait) || !fConfigured) {
    error = connection.Lost() ? "the Wayland compositor closed the connection"
                              : "the Wayland compositor did not configure the window";
    return false;
  }
  if (kind == Kind::FullScreen) {
    if (!FitOutput(output, error)) return false;
  } else {
    fWidth = width;
    fHeight = height;
  }
  // The module's space where the compositor takes it as it is (every one takes XRGB8888), else 32 bits.
  const std::optional<uint32> format = FormatOf(space);
  const color_space bufferSpace = format && connection.OffersFormat(*format) ? space : B_RGB32;
  for (int i = 0; i < 2; ++i) {
    if (!fBuffers[i].Make(connection.shm, fWidth, fHeight, bufferSpace, *FormatOf(bufferSpace), error)) return false;
    fBehind[i].Append(fBuffers[i].Pixels().Box());
  }
  // Pointer positions come in the surface's coordinates: in the buffer's pixels they are this many times larger.
  const float scale = kind == Kind::FullScreen && fConfiguredWidth > 0 ? float(fWidth) / float(fConfiguredWidth) : 1.0f;
  fInput.Attach(connection, fSurface, scale, kind == Kind::FullScreen);
  MakeWaitSet();
  return connection.Flush();
}

void WaylandWindow::MakeWaitSet() {
  fWaitSet = epoll_create1(EPOLL_CLOEXEC);
  fHandOver = timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK);
  epoll_event handOver{.events = EPOLLIN, .data = {.fd = fHandOver}};
  if (fWaitSet >= 0 && fHandOver >= 0 && epoll_ctl(fWaitSet, EPOLL_CTL_ADD, fHandOver, &handOver) == 0 &&
      WatchConnection(true)) {
    return;
  }
  // Without them the window's thread reads the connection all along, as it does for a window it presents itself.
  if (fWaitSet >= 0) close(fWaitSet);
  if (fHandOver >= 0) close(fHandOver);
  fWaitSet = fHandOver = -1;
}

bool WaylandWindow::WatchConnection(bool watch) {
  epoll_event connection{.events = EPOLLIN, .data = {.fd = fConnection->Descriptor()}};
  return epoll_ctl(fWaitSet, watch ? EPOLL_CTL_ADD : EPOLL_CTL_DEL, connection.data.fd, &connection) == 0;
}

void WaylandWindow::Show() { fShown = true; }

void WaylandWindow::Hide() {
  if (!fShown) return;
  fShown = false;
  if (fLost) return;
  wl_surface_attach(fSurface, nullptr, 0, 0);
  wl_surface_commit(fSurface);
  if (fFrame != nullptr) {
    wl_callback_destroy(fFrame);  // an unmapped surface is shown no more frames
    fFrame = nullptr;
  }
  fConnection->Flush();
}

bool WaylandWindow::FreeToPresent() const {
  return fFrame == nullptr && (!fBuffers[0].IsBusy() || !fBuffers[1].IsBusy());
}

bool WaylandWindow::ReadyToPresent() {
  if (fLost) return true;  // such a present sends nothing
  // What the presenting thread waits for comes on the connection: it reads
  // that itself, rather than the window's thread waking to read it.
  if (fWaitSet >= 0 && fEventThread != std::thread::id() && std::this_thread::get_id() != fEventThread) {
    ReadForWindowThread();
  } else if (fPresenterReads && !FreeToPresent()) {
    // The window's own thread (its backstop timer), while it leaves the
    // reading to the presenting one: input this read brings is taken at once.
    if (!fConnection->ReadPending()) Lose(true);
    if (fInput.HasEvents()) ArmHandOver(system_time(), true);
  }
  return fLost || FreeToPresent();
}

bigtime_t WaylandWindow::QuietTime() const { return std::max(kQuietPeriods * fRefreshPeriod, kLeastQuiet); }

void WaylandWindow::ReadForWindowThread() {
  const bigtime_t now = system_time();
  if (!fPresenterReads) {
    WatchConnection(false);
    fPresenterReads = true;
    fHandOverDue = 0;
  }
  fLastPresenterRead = now;
  if (!fConnection->ReadPending()) Lose(true);
  if (fInput.HasEvents()) {
    ArmHandOver(now, true);
  } else if (!fHandOverForInput && fHandOverDue - now < QuietTime() / 2) {
    // Pushed on now and then, not at every read: the timer goes off only once the reads stop.
    ArmHandOver(now + QuietTime(), false);
  }
}

void WaylandWindow::ArmHandOver(bigtime_t at, bool forInput) {
  ArmOneShotTimer(fHandOver, at - system_time());
  fHandOverDue = at;
  fHandOverForInput = forInput;
}

void WaylandWindow::TakeHandOver() {
  ClearOneShotTimer(fHandOver);
  const bigtime_t now = system_time();
  if (fHandOverForInput) {
    // The input is being taken now: the timer goes back to watching for quiet.
    ArmHandOver(fLastPresenterRead + QuietTime(), false);
  } else if (now >= fHandOverDue) {
    // The presenting thread stopped (the saver stopped drawing): the connection is this thread's to read again.
    WatchConnection(true);
    fPresenterReads = false;
  }
}

void WaylandWindow::Present(const render::Surface& backing, const render::BoxList& dirty) {
  if (!fShown || fLost || dirty.IsEmpty() || !backing.IsValid()) return;
  const int which = !fBuffers[0].IsBusy() ? 0 : !fBuffers[1].IsBusy() ? 1 : -1;
  if (which < 0) return;  // not ready: the caller keeps the changes
  Buffer& buffer = fBuffers[which];
  const render::Surface& target = buffer.Pixels();
  // The buffer is brought up to date where it is behind: these changes, and
  // those that went in the other buffer since it was last sent.
  render::UniteWith(fBehind[which], dirty, fScratch);
  for (const render::HalfOpenBox& box : fBehind[which]) render::CopyPixels(target, box, target.Box(), backing, box);
  fBehind[which].Clear();
  render::UniteWith(fBehind[1 - which], dirty, fScratch);

  wl_surface_attach(fSurface, buffer.Proxy(), 0, 0);
  // Every request costs a closure built here and a message parsed there, so
  // changes that lie close together go as the box around them. The buffer
  // is up to date everywhere, so damage beyond the changes shows no stale pixel.
  const render::HalfOpenBox around = render::CloseBoundingBox(dirty);
  auto damage = [&](const render::HalfOpenBox& box) {
    const render::HalfOpenBox area = box.Intersection(target.Box());
    if (!area.IsEmpty()) wl_surface_damage_buffer(fSurface, area.left, area.top, area.Width(), area.Height());
  };
  if (!around.IsEmpty()) {
    damage(around);
  } else {
    for (const render::HalfOpenBox& box : dirty) damage(box);
  }
  static const wl_callback_listener frameListener = {.done = FrameDone};
  fFrame = wl_surface_frame(fSurface);
  fFrameSent = system_time();
  wl_callback_add_listener(fFrame, &frameListener, this);
  wl_surface_commit(fSurface);
  buffer.SetBusy();
  if (!fConnection->Flush()) Lose(true);
}

int WaylandWindow::EventDescriptor() const {
  if (fLostTold) return -1;
  return fWaitSet >= 0 ? fWaitSet : fConnection->Descriptor();
}

bool WaylandWindow::NextEvent(InputEvent& event) {
  if (TakeEvent(event)) return true;
  // One read a round: the caller takes events until there are none, then waits for the descriptor.
  if (fReadThisRound) {
    fReadThisRound = false;
    return false;
  }
  fReadThisRound = true;
  fEventThread = std::this_thread::get_id();
  if (fPresenterReads) TakeHandOver();
  if (!fLost && !fConnection->ReadAndDispatch()) Lose(true);
  if (TakeEvent(event)) return true;
  fReadThisRound = false;
  return false;
}

void WaylandWindow::Lose(bool displayGone) {
  if (fLost) return;
  fLost = true;
  InputEvent lost;
  lost.kind = InputEvent::Kind::WindowLost;
  lost.displayGone = displayGone;
  fInput.Push(lost);
  if (fPresenterReads) ArmHandOver(system_time(), true);  // the window's thread is not reading to find it
}

bool WaylandWindow::TakeEvent(InputEvent& event) {
  if (!fInput.Pop(event)) return false;
  // Once the loss is told, the connection is no longer waited on.
  if (event.kind == InputEvent::Kind::WindowLost) fLostTold = true;
  return true;
}

void WaylandWindow::Configure(void* data, xdg_surface* surface, uint32_t serial) {
  xdg_surface_ack_configure(surface, serial);
  static_cast<WaylandWindow*>(data)->fConfigured = true;
}

void WaylandWindow::ToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*) {
  // The window keeps its size; a compositor that gives another shows it as it is.
  auto* self = static_cast<WaylandWindow*>(data);
  self->fConfiguredWidth = width;
  self->fConfiguredHeight = height;
}

void WaylandWindow::LayerConfigure(void* data, zwlr_layer_surface_v1* surface, uint32_t serial, uint32_t width,
                                   uint32_t height) {
  zwlr_layer_surface_v1_ack_configure(surface, serial);
  auto* self = static_cast<WaylandWindow*>(data);
  const bool resized = self->fConfigured && (int32(width) != self->fConfiguredWidth ||
                                             int32(height) != self->fConfiguredHeight);
  self->fConfiguredWidth = int32(width);
  self->fConfiguredHeight = int32(height);
  self->fConfigured = true;
  // The output's scale changed and its pixels did not (one fractional
  // scale for another, which the output's whole-number scale does not
  // tell): the same buffers, shown over the surface's new size from the
  // next commit. A change of its pixels brings a saver of their size.
  if (resized && width > 0 && height > 0 && self->fWidth > 0) {
    self->ShowBuffersOver(self->fWidth, self->fHeight, int32(width), int32(height));
  }
}

void WaylandWindow::LayerClosed(void* data, zwlr_layer_surface_v1*) {
  // Its output went, or the compositor will show it no more: the window is lost, not the connection.
  static_cast<WaylandWindow*>(data)->Lose(false);
}

void WaylandWindow::PreferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale) {
  static_cast<WaylandWindow*>(data)->fPreferredScale = scale;
}

void WaylandWindow::ToplevelClose(void* data, xdg_toplevel*) {
  InputEvent close;
  close.kind = InputEvent::Kind::CloseRequested;
  static_cast<WaylandWindow*>(data)->fInput.Push(close);
}

void WaylandWindow::FrameDone(void* data, wl_callback* callback, uint32_t) {
  auto* self = static_cast<WaylandWindow*>(data);
  wl_callback_destroy(callback);
  self->fFrame = nullptr;  // the window's thread presents what changed meanwhile, once it has read this
}

}  // namespace display::wayland
