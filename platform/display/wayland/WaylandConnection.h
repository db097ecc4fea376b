// One connection to a Wayland compositor ($WAYLAND_DISPLAY) and the globals
// the layer uses: the compositor, shared memory and the formats it takes,
// the xdg shell (whose pings are answered here), the seat, the outputs with
// their names, modes, transforms and scales (as they come and go), and what
// the compositor may offer besides: the layer shell, screen copies,
// viewports, fractional scales and server-side decorations. No wait on the
// compositor is without a bound: a compositor that stops answering or goes
// away is reported.
#pragma once

#include "SupportDefs.h"

#include <memory>
#include <string>
#include <vector>

struct wl_compositor;
struct wl_display;
struct wl_output;
struct wl_registry;
struct wl_shm;
struct wp_fractional_scale_manager_v1;
struct wp_viewporter;
struct xdg_wm_base;
struct zwlr_layer_shell_v1;
struct zwlr_screencopy_manager_v1;
struct zxdg_decoration_manager_v1;

namespace display::wayland {

struct Output {
  wl_output* proxy = nullptr;
  uint32 globalName = 0;  // 0 once the compositor removed it
  std::string name;  // the compositor's name for it (version 4 of wl_output), empty without
  int32 width = 0, height = 0;  // the current mode, in pixels
  int32 refresh = 0;            // in millihertz; 0 when not told
  int32 scale = 1;
  int32 transform = 0;  // wl_output's: odd ones turn the mode a quarter
  bool told = false;    // its first done came: what it said is whole
  // Its size in pixels as it shows: the mode, turned by the transform.
  [[nodiscard]] int32 ShownWidth() const { return transform % 2 != 0 ? height : width; }
  [[nodiscard]] int32 ShownHeight() const { return transform % 2 != 0 ? width : height; }
};

class Connection {
 public:
  Connection() = default;
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  ~Connection();

  // Connects to $WAYLAND_DISPLAY and learns the globals and the outputs;
  // false with a one-line message.
  bool Open(std::string& message);

  // Waits until the compositor has handled every request sent so far, at
  // most `timeout`; false when it took longer or the connection is lost.
  bool RoundTrip(bigtime_t timeout);
  // Reads what the compositor sent, without blocking, and handles it; false
  // once the connection is lost.
  bool ReadAndDispatch();
  // The same without first asking whether anything came: one read that may
  // find nothing, for a thread that looks often.
  bool ReadPending();
  // Sends what is queued; false once the connection is lost.
  bool Flush();
  [[nodiscard]] bool Lost() const;
  [[nodiscard]] int Descriptor() const;

  [[nodiscard]] bool OffersFormat(uint32 format) const;

  wl_display* display = nullptr;
  wl_registry* registry = nullptr;
  wl_compositor* compositor = nullptr;
  wl_shm* shm = nullptr;
  xdg_wm_base* shell = nullptr;
  // What a compositor may offer besides; null where it does not.
  zwlr_layer_shell_v1* layerShell = nullptr;
  zwlr_screencopy_manager_v1* screencopy = nullptr;
  uint32 screencopyVersion = 0;
  wp_viewporter* viewporter = nullptr;
  wp_fractional_scale_manager_v1* fractionalScale = nullptr;
  zxdg_decoration_manager_v1* decorations = nullptr;
  uint32 seatName = 0, seatVersion = 0;  // bound by each window for its own input
  std::vector<std::unique_ptr<Output>> outputs;
  std::vector<uint32> formats;

 private:
  // Waits for the connection to be readable until `deadline`, then reads
  // and dispatches; false once it is lost.
  bool ReadUntil(bigtime_t deadline);
  // Takes the right to read, handling what is already queued; false once lost.
  bool PrepareRead();
};

}  // namespace display::wayland
