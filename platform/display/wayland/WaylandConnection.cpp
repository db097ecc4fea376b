#include "WaylandConnection.h"

#include "OS.h"
#include "fractional-scale-v1-client-protocol.h"
#include "viewporter-client-protocol.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"
#include "xdg-decoration-unstable-v1-client-protocol.h"
#include "xdg-shell-client-protocol.h"

#include <poll.h>
#include <wayland-client.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace display::wayland {
namespace {

// Bound once to learn the outputs; an answer longer than this is a compositor that hangs.
constexpr bigtime_t kSetUpWait = 5000000;

void OutputGeometry(void* data, wl_output*, int32_t, int32_t, int32_t, int32_t, int32_t, const char*, const char*,
                    int32_t transform) {
  static_cast<Output*>(data)->transform = transform;
}

void OutputMode(void* data, wl_output*, uint32_t flags, int32_t width, int32_t height, int32_t refresh) {
  if (!(flags & WL_OUTPUT_MODE_CURRENT)) return;
  auto* output = static_cast<Output*>(data);
  output->width = width;
  output->height = height;
  output->refresh = refresh;
}

void OutputDone(void* data, wl_output*) { static_cast<Output*>(data)->told = true; }

void OutputScale(void* data, wl_output*, int32_t factor) { static_cast<Output*>(data)->scale = std::max(1, factor); }

void OutputName(void* data, wl_output*, const char* name) { static_cast<Output*>(data)->name = name; }

void OutputDescription(void*, wl_output*, const char*) {}

const wl_output_listener kOutputListener = {
    .geometry = OutputGeometry,
    .mode = OutputMode,
    .done = OutputDone,
    .scale = OutputScale,
    .name = OutputName,
    .description = OutputDescription,
};

void ShmFormat(void* data, wl_shm*, uint32_t format) { static_cast<Connection*>(data)->formats.push_back(format); }

const wl_shm_listener kShmListener = {.format = ShmFormat};

// A client that does not answer is taken for hung by the compositor.
void ShellPing(void*, xdg_wm_base* shell, uint32_t serial) { xdg_wm_base_pong(shell, serial); }

const xdg_wm_base_listener kShellListener = {.ping = ShellPing};

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t version) {
  auto* connection = static_cast<Connection*>(data);
  if (std::strcmp(interface, wl_compositor_interface.name) == 0 && version >= 4) {
    // Version 4 damages in buffer coordinates.
    connection->compositor =
        static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    connection->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    wl_shm_add_listener(connection->shm, &kShmListener, connection);
  } else if (std::strcmp(interface, xdg_wm_base_interface.name) == 0) {
    connection->shell = static_cast<xdg_wm_base*>(wl_registry_bind(registry, name, &xdg_wm_base_interface, 1));
    xdg_wm_base_add_listener(connection->shell, &kShellListener, connection);
  } else if (std::strcmp(interface, wl_seat_interface.name) == 0 && connection->seatName == 0) {
    connection->seatName = name;
    connection->seatVersion = std::min<uint32>(version, 5);
  } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
    connection->layerShell = static_cast<zwlr_layer_shell_v1*>(
        wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, std::min<uint32>(version, 3)));
  } else if (std::strcmp(interface, zwlr_screencopy_manager_v1_interface.name) == 0) {
    connection->screencopyVersion = std::min<uint32>(version, 3);
    connection->screencopy = static_cast<zwlr_screencopy_manager_v1*>(
        wl_registry_bind(registry, name, &zwlr_screencopy_manager_v1_interface, connection->screencopyVersion));
  } else if (std::strcmp(interface, wp_viewporter_interface.name) == 0) {
    connection->viewporter = static_cast<wp_viewporter*>(wl_registry_bind(registry, name, &wp_viewporter_interface, 1));
  } else if (std::strcmp(interface, wp_fractional_scale_manager_v1_interface.name) == 0) {
    connection->fractionalScale = static_cast<wp_fractional_scale_manager_v1*>(
        wl_registry_bind(registry, name, &wp_fractional_scale_manager_v1_interface, 1));
  } else if (std::strcmp(interface, zxdg_decoration_manager_v1_interface.name) == 0) {
    connection->decorations = static_cast<zxdg_decoration_manager_v1*>(
        wl_registry_bind(registry, name, &zxdg_decoration_manager_v1_interface, 1));
  } else if (std::strcmp(interface, wl_output_interface.name) == 0 && version >= 2) {
    auto output = std::make_unique<Output>();
    output->globalName = name;
    output->proxy = static_cast<wl_output*>(
        wl_registry_bind(registry, name, &wl_output_interface, std::min<uint32>(version, 4)));
    wl_output_add_listener(output->proxy, &kOutputListener, output.get());
    connection->outputs.push_back(std::move(output));
  }
}

void GlobalRemove(void* data, wl_registry*, uint32_t name) {
  auto& outputs = static_cast<Connection*>(data)->outputs;
  for (auto& output : outputs) {
    if (output->globalName == name) output->globalName = 0;  // kept: a window may still name it
  }
}

const wl_registry_listener kRegistryListener = {.global = Global, .global_remove = GlobalRemove};

void SyncDone(void* data, wl_callback*, uint32_t) { *static_cast<bool*>(data) = true; }

const wl_callback_listener kSyncListener = {.done = SyncDone};

}  // namespace

Connection::~Connection() {
  if (display == nullptr) return;
  for (auto& output : outputs) {
    if (wl_output_get_version(output->proxy) >= WL_OUTPUT_RELEASE_SINCE_VERSION) {
      wl_output_release(output->proxy);
    } else {
      wl_output_destroy(output->proxy);
    }
  }
  if (layerShell != nullptr) {
    if (zwlr_layer_shell_v1_get_version(layerShell) >= ZWLR_LAYER_SHELL_V1_DESTROY_SINCE_VERSION) {
      zwlr_layer_shell_v1_destroy(layerShell);
    } else {
      wl_proxy_destroy(reinterpret_cast<wl_proxy*>(layerShell));
    }
  }
  if (screencopy != nullptr) zwlr_screencopy_manager_v1_destroy(screencopy);
  if (viewporter != nullptr) wp_viewporter_destroy(viewporter);
  if (fractionalScale != nullptr) wp_fractional_scale_manager_v1_destroy(fractionalScale);
  if (decorations != nullptr) zxdg_decoration_manager_v1_destroy(decorations);
  if (shell != nullptr) xdg_wm_base_destroy(shell);
  if (shm != nullptr) wl_shm_destroy(shm);
  if (compositor != nullptr) wl_compositor_destroy(compositor);
  if (registry != nullptr) wl_registry_destroy(registry);
  wl_display_disconnect(display);
}

bool Connection::Open(std::string& message) {
  const char* name = std::getenv("WAYLAND_DISPLAY");
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  // A socket's name is looked up in the runtime folder: without one, the
  // library would say so on standard error in a line of its own.
  if ((name == nullptr || name[0] != '/') && (runtime == nullptr || runtime[0] == '\0')) {
    message = std::string("cannot connect to the Wayland compositor '") + (name != nullptr ? name : "wayland-0") +
              "': XDG_RUNTIME_DIR is not set";
    return false;
  }
  display = wl_display_connect(nullptr);
  if (display == nullptr) {
    message = std::string("cannot connect to the Wayland compositor '") + (name != nullptr ? name : "wayland-0") +
              "': " + std::strerror(errno);
    return false;
  }
  registry = wl_display_get_registry(display);
  wl_registry_add_listener(registry, &kRegistryListener, this);
  // The first round trip brings the globals, the second what the bound ones tell (modes, names, formats).
  if (!RoundTrip(kSetUpWait) || !RoundTrip(kSetUpWait)) {
    message = "the Wayland compositor did not answer";
    return false;
  }
  if (compositor == nullptr || shm == nullptr || shell == nullptr) {
    message = "the Wayland compositor offers no wl_compositor 4, wl_shm and xdg_wm_base (the xdg shell)";
    return false;
  }
  return true;
}

bool Connection::PrepareRead() {
  // Events another read queued are handled first: the library reads only into an empty queue.
  while (wl_display_prepare_read(display) != 0) {
    if (wl_display_dispatch_pending(display) < 0) return false;
  }
  return true;
}

bool Connection::ReadUntil(bigtime_t deadline) {
  if (!PrepareRead()) return false;
  if (wl_display_flush(display) < 0 && errno != EAGAIN) {
    wl_display_cancel_read(display);
    return false;
  }
  const bigtime_t left = std::max<bigtime_t>(0, deadline - system_time());
  pollfd connection = {wl_display_get_fd(display), POLLIN, 0};
  const int ready = poll(&connection, 1, int((left + 999) / 1000));
  if (ready > 0 && (connection.revents & (POLLIN | POLLHUP | POLLERR))) {
    if (wl_display_read_events(display) < 0) return false;
  } else {
    wl_display_cancel_read(display);
  }
  if (wl_display_dispatch_pending(display) < 0) return false;
  // What the handlers asked for (an output bound as it came) goes at once.
  return wl_display_flush(display) >= 0 || errno == EAGAIN;
}

bool Connection::RoundTrip(bigtime_t timeout) {
  const bigtime_t deadline = system_time() + timeout;
  bool done = false;
  wl_callback* callback = wl_display_sync(display);
  wl_callback_add_listener(callback, &kSyncListener, &done);
  while (!done && system_time() < deadline) {
    if (!ReadUntil(deadline)) break;
  }
  wl_callback_destroy(callback);
  return done;
}

bool Connection::ReadAndDispatch() { return ReadUntil(0) && !Lost(); }

bool Connection::ReadPending() {
  if (!PrepareRead()) return false;
  // Reads without waiting: nothing there is no error.
  if (wl_display_read_events(display) < 0) return false;
  if (wl_display_dispatch_pending(display) < 0) return false;
  return Flush();
}

bool Connection::Flush() { return (wl_display_flush(display) >= 0 || errno == EAGAIN) && !Lost(); }

bool Connection::Lost() const { return display == nullptr || wl_display_get_error(display) != 0; }

int Connection::Descriptor() const { return wl_display_get_fd(display); }

bool Connection::OffersFormat(uint32 format) const {
  return std::find(formats.begin(), formats.end(), format) != formats.end();
}

}  // namespace display::wayland
