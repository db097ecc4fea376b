// One connection to a Wayland compositor ($WAYLAND_DISPLAY) and the globals
// the layer uses: the compositor, shared memory and the formats it takes,
// the xdg shell (whose pings are answered here), the seat and the outputs
// with their names, modes and scales. No wait on the compositor is without
// a bound: a compositor that stops answering or goes away is reported.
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
struct xdg_wm_base;

namespace display::wayland {

struct Output {
  wl_output* proxy = nullptr;
  uint32 globalName = 0;
  std::string name;  // the compositor's name for it (version 4 of wl_output), empty without
  int32 width = 0, height = 0;  // the current mode, in pixels
  int32 refresh = 0;            // in millihertz; 0 when not told
  int32 scale = 1;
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
  uint32 seatName = 0, seatVersion = 0;  // bound by each window for its own input
  std::vector<std::unique_ptr<Output>> outputs;
  std::vector<uint32> formats;

 private:
  // Waits for the connection to be readable until `deadline`, then reads
  // and dispatches; false once it is lost.
  bool ReadUntil(bigtime_t deadline);
};

}  // namespace display::wayland
