// The least a Wayland client can do for what zulp's saving does, as a floor
// to set zulp's cost against on a compositor: a full-screen layer surface
// (over everything, as zulp's is), a thread that wakes every 4 ms and writes
// the disc's square once a frame into memory of its own (FloorSquare), and
// 60 times a second on average, once the compositor has shown the last commit,
// the box that changed copied into one of two shared-memory buffers and
// committed as the surface's damage. The compositor reads a buffer while it
// shows it, so the buffer taken is brought up to date where it is behind: this
// present's box and the last one's. The connection is read only when a
// present is due and waits for the compositor. With `passes`, each frame
// makes the square in the module's three passes.
//   WaylandFloorClient RADIUS SECONDS [disc|passes]   (on $WAYLAND_DISPLAY)
#include "FloorRun.h"
#include "FloorSquare.h"
#include "wlr-layer-shell-unstable-v1-client-protocol.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <vector>

using namespace floor_client;

namespace {

struct Buffer {
  wl_buffer* proxy = nullptr;
  uint8_t* bits = nullptr;
  bool busy = false;
  ChangedBox behind;  // what changed since it was last committed
};

struct Client {
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  zwlr_layer_shell_v1* layers = nullptr;
  int width = 0, height = 0;
  bool configured = false, closed = false;
  wl_callback* frame = nullptr;
};

void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
  Client& client = *static_cast<Client*>(data);
  if (std::strcmp(interface, wl_compositor_interface.name) == 0) {
    client.compositor = static_cast<wl_compositor*>(wl_registry_bind(registry, name, &wl_compositor_interface, 4));
  } else if (std::strcmp(interface, wl_shm_interface.name) == 0) {
    client.shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
  } else if (std::strcmp(interface, zwlr_layer_shell_v1_interface.name) == 0) {
    client.layers = static_cast<zwlr_layer_shell_v1*>(wl_registry_bind(registry, name, &zwlr_layer_shell_v1_interface, 1));
  }
}

void LayerConfigure(void* data, zwlr_layer_surface_v1* layer, uint32_t serial, uint32_t width, uint32_t height) {
  Client& client = *static_cast<Client*>(data);
  client.width = int(width);
  client.height = int(height);
  client.configured = true;
  zwlr_layer_surface_v1_ack_configure(layer, serial);
}

void LayerClosed(void* data, zwlr_layer_surface_v1*) { static_cast<Client*>(data)->closed = true; }

void FrameDone(void* data, wl_callback* callback, uint32_t) {
  wl_callback_destroy(callback);
  static_cast<Client*>(data)->frame = nullptr;
}

void Released(void* data, wl_buffer*) { static_cast<Buffer*>(data)->busy = false; }

bool MakeBuffer(Client& client, Buffer& buffer) {
  const size_t length = size_t(client.width) * size_t(client.height) * 4;
  const int memory = memfd_create("floor", MFD_CLOEXEC);
  const bool sized = memory >= 0 && ftruncate(memory, off_t(length)) == 0;
  void* bits = sized ? mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0) : MAP_FAILED;
  if (bits == MAP_FAILED) {
    if (memory >= 0) close(memory);
    return false;
  }
  buffer.bits = static_cast<uint8_t*>(bits);
  std::memset(buffer.bits, 0, length);  // every page in before the first frame
  wl_shm_pool* pool = wl_shm_create_pool(client.shm, memory, int32_t(length));
  buffer.proxy = wl_shm_pool_create_buffer(pool, 0, client.width, client.height, client.width * 4, WL_SHM_FORMAT_XRGB8888);
  wl_shm_pool_destroy(pool);
  close(memory);
  static const wl_buffer_listener listener = {.release = Released};
  wl_buffer_add_listener(buffer.proxy, &listener, &buffer);
  return true;
}

// Whatever has come from the compositor, without waiting for more.
void ReadWithoutWaiting(wl_display* display) {
  while (wl_display_prepare_read(display) != 0) wl_display_dispatch_pending(display);
  wl_display_read_events(display);
  wl_display_dispatch_pending(display);
}

}  // namespace

int main(int argc, char** argv) {
  FloorRun run;
  if (!ParseFloorRun(argc, argv, "WaylandFloorClient", run)) return 2;
  wl_display* display = wl_display_connect(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "WaylandFloorClient: no Wayland compositor to connect to\n");
    return 1;
  }
  Client client;
  wl_registry* registry = wl_display_get_registry(display);
  static const wl_registry_listener registryListener = {.global = Global, .global_remove = [](void*, wl_registry*, uint32_t) {}};
  wl_registry_add_listener(registry, &registryListener, &client);
  wl_display_roundtrip(display);
  if (client.compositor == nullptr || client.shm == nullptr || client.layers == nullptr) {
    std::fprintf(stderr, "WaylandFloorClient: the compositor offers no wl_compositor, wl_shm or layer shell\n");
    return 1;
  }
  wl_surface* surface = wl_compositor_create_surface(client.compositor);
  zwlr_layer_surface_v1* layer = zwlr_layer_shell_v1_get_layer_surface(client.layers, surface, nullptr,
                                                                       ZWLR_LAYER_SHELL_V1_LAYER_OVERLAY, "floor");
  static const zwlr_layer_surface_v1_listener layerListener = {.configure = LayerConfigure, .closed = LayerClosed};
  zwlr_layer_surface_v1_add_listener(layer, &layerListener, &client);
  zwlr_layer_surface_v1_set_anchor(layer, ZWLR_LAYER_SURFACE_V1_ANCHOR_TOP | ZWLR_LAYER_SURFACE_V1_ANCHOR_BOTTOM |
                                              ZWLR_LAYER_SURFACE_V1_ANCHOR_LEFT | ZWLR_LAYER_SURFACE_V1_ANCHOR_RIGHT);
  zwlr_layer_surface_v1_set_size(layer, 0, 0);
  zwlr_layer_surface_v1_set_exclusive_zone(layer, -1);
  wl_surface_commit(surface);
  while (!client.configured && wl_display_dispatch(display) >= 0) {}
  if (client.width <= 0 || client.height <= 0) {
    std::fprintf(stderr, "WaylandFloorClient: the compositor gave the surface no size\n");
    return 1;
  }
  FloorSquare square(client.width, client.height, run.radius, run.passes);
  if (!square.Fits()) {
    std::fprintf(stderr, "WaylandFloorClient: a disc of radius %d does not fit the output\n", run.radius);
    return 2;
  }
  Buffer buffers[2];
  for (Buffer& buffer : buffers) {
    if (!MakeBuffer(client, buffer)) {
      std::fprintf(stderr, "WaylandFloorClient: cannot make shared memory for the surface\n");
      return 1;
    }
  }
  const size_t rowBytes = size_t(client.width) * 4;
  std::vector<uint8_t> backing(rowBytes * size_t(client.height));  // zeroed: black, every page in
  // Both buffers shown whole once, so that the compositor has read every page of each.
  static const wl_callback_listener frameListener = {.done = FrameDone};
  for (Buffer& buffer : buffers) {
    wl_surface_attach(surface, buffer.proxy, 0, 0);
    wl_surface_damage_buffer(surface, 0, 0, client.width, client.height);
    client.frame = wl_surface_frame(surface);
    wl_callback_add_listener(client.frame, &frameListener, &client);
    wl_surface_commit(surface);
    buffer.busy = true;
    while (client.frame != nullptr && wl_display_dispatch(display) >= 0) {}
  }

  ChangedBox changed;
  const double start = Now();
  PresentSchedule schedule(start);
  long frames = 0, presents = 0;
  StopOnTerm();
  while (!gStopped && !client.closed && Now() - start < run.seconds) {
    SleepAFrame();
    changed.Add(square.Step(backing.data(), rowBytes));
    ++frames;
    const double now = Now();
    if (!schedule.Due(now)) continue;
    auto ready = [&] { return client.frame == nullptr && (!buffers[0].busy || !buffers[1].busy); };
    if (!ready()) ReadWithoutWaiting(display);
    if (!ready()) continue;
    const int which = !buffers[0].busy ? 0 : 1;
    Buffer& buffer = buffers[which];
    buffer.behind.Add(changed);
    buffers[1 - which].behind.Add(changed);
    const ChangedBox& copy = buffer.behind;
    for (int y = copy.top; y < copy.bottom; ++y) {
      const size_t at = size_t(y) * rowBytes + size_t(copy.left) * 4;
      std::memcpy(buffer.bits + at, backing.data() + at, size_t(copy.right - copy.left) * 4);
    }
    buffer.behind.Clear();
    wl_surface_attach(surface, buffer.proxy, 0, 0);
    wl_surface_damage_buffer(surface, changed.left, changed.top, changed.right - changed.left, changed.bottom - changed.top);
    client.frame = wl_surface_frame(surface);
    wl_callback_add_listener(client.frame, &frameListener, &client);
    wl_surface_commit(surface);
    buffer.busy = true;
    wl_display_flush(display);
    schedule.Presented(now);
    ++presents;
    changed.Clear();
  }
  PrintStats(frames, presents, start);
  wl_display_disconnect(display);
  return 0;
}
