#include "WaylandWindow.h"

#include "ColorSpaceTable.h"
#include "Painter.h"
#include "RegionAlgebra.h"
#include "WaylandConnection.h"
#include "xdg-shell-client-protocol.h"

#include <wayland-client.h>

#include <optional>

namespace display::wayland {
namespace {

// How long the compositor may take to configure a new window.
constexpr bigtime_t kConfigureWait = 5000000;

// The wl_shm format a space's pixels go in as they are; none for the indexed ones.
std::optional<uint32> FormatOf(color_space space) {
  const render::ColorSpaceTraits* traits = render::TraitsOf(space);
  if (traits == nullptr || traits->waylandFormat == render::kNoWaylandFormat || traits->redMask == 0) return {};
  return traits->waylandFormat;
}

}  // namespace

WaylandWindow::~WaylandWindow() {
  if (fFrame != nullptr) wl_callback_destroy(fFrame);
  if (fToplevel != nullptr) xdg_toplevel_destroy(fToplevel);
  if (fShellSurface != nullptr) xdg_surface_destroy(fShellSurface);
  if (fSurface != nullptr) wl_surface_destroy(fSurface);
  if (fConnection != nullptr) fConnection->Flush();
}

bool WaylandWindow::Make(Connection& connection, const Output* output, int32 width, int32 height,
                         const char* title, bool fullscreen, color_space space, std::string& error) {
  fConnection = &connection;
  const int32 scale = fullscreen && output != nullptr ? output->scale : 1;
  if (output != nullptr && output->refresh > 0) fRefreshPeriod = bigtime_t(1e9 / output->refresh);
  fSurface = wl_compositor_create_surface(connection.compositor);
  fShellSurface = xdg_wm_base_get_xdg_surface(connection.shell, fSurface);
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
  if (fullscreen) {
    xdg_toplevel_set_fullscreen(fToplevel, output != nullptr ? output->proxy : nullptr);
  } else {
    // A window of one size: tiling compositors float such windows.
    xdg_toplevel_set_min_size(fToplevel, width, height);
    xdg_toplevel_set_max_size(fToplevel, width, height);
  }
  wl_surface_set_buffer_scale(fSurface, scale);
  wl_surface_commit(fSurface);
  if (!connection.RoundTrip(kConfigureWait) || !fConfigured) {
    error = connection.Lost() ? "the Wayland compositor closed the connection"
                              : "the Wayland compositor did not configure the window";
    return false;
  }
  if (fullscreen) {
    width = fConfiguredWidth > 0 ? fConfiguredWidth * scale : (output != nullptr ? output->width : 0);
    height = fConfiguredHeight > 0 ? fConfiguredHeight * scale : (output != nullptr ? output->height : 0);
    if (width <= 0 || height <= 0) {
      error = "the Wayland compositor gave the full-screen window no size";
      return false;
    }
  }
  fWidth = width;
  fHeight = height;
  // The module's space where the compositor takes it as it is (every one takes XRGB8888), else 32 bits.
  const std::optional<uint32> format = FormatOf(space);
  const color_space bufferSpace = format && connection.OffersFormat(*format) ? space : B_RGB32;
  for (int i = 0; i < 2; ++i) {
    if (!fBuffers[i].Make(connection.shm, width, height, bufferSpace, *FormatOf(bufferSpace), error)) return false;
    fBehind[i].Append(fBuffers[i].Pixels().Box());
  }
  fInput.Attach(connection, fSurface, scale, fullscreen);
  return connection.Flush();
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

bool WaylandWindow::ReadyToPresent() {
  if (fLost) return true;  // such a present sends nothing
  return fFrame == nullptr && (!fBuffers[0].IsBusy() || !fBuffers[1].IsBusy());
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
  for (const render::HalfOpenBox& box : dirty) {
    const render::HalfOpenBox area = box.Intersection(target.Box());
    if (!area.IsEmpty()) wl_surface_damage_buffer(fSurface, area.left, area.top, area.Width(), area.Height());
  }
  static const wl_callback_listener frameListener = {.done = FrameDone};
  fFrame = wl_surface_frame(fSurface);
  wl_callback_add_listener(fFrame, &frameListener, this);
  wl_surface_commit(fSurface);
  buffer.SetBusy();
  if (!fConnection->Flush()) Lose();
}

int WaylandWindow::EventDescriptor() const { return fLostTold ? -1 : fConnection->Descriptor(); }

bool WaylandWindow::NextEvent(InputEvent& event) {
  if (TakeEvent(event)) return true;
  // One read a round: the caller takes events until there are none, then waits for the descriptor.
  if (fReadThisRound) {
    fReadThisRound = false;
    return false;
  }
  fReadThisRound = true;
  if (!fLost && !fConnection->ReadAndDispatch()) Lose();
  if (TakeEvent(event)) return true;
  fReadThisRound = false;
  return false;
}

void WaylandWindow::Lose() {
  if (fLost) return;
  fLost = true;
  InputEvent lost;
  lost.kind = InputEvent::Kind::WindowLost;
  lost.displayGone = true;  // the only way a window is lost here: the connection is
  fInput.Push(lost);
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
