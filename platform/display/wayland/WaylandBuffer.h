// A buffer in memory shared with the compositor (wl_shm): pixels of one
// window in one of the formats the compositor takes. It is busy from the
// commit that shows it until the compositor releases it, and is written only
// when it is not.
#pragma once

#include "Surface.h"

#include <string>

struct wl_buffer;
struct wl_shm;

namespace display::wayland {

class Buffer {
 public:
  Buffer() = default;
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;
  ~Buffer();

  // A zeroed buffer; false with a one-line message.
  bool Make(wl_shm* shm, int32 width, int32 height, color_space space, uint32 format, std::string& error);

  [[nodiscard]] wl_buffer* Proxy() const { return fProxy; }
  [[nodiscard]] const render::Surface& Pixels() const { return fPixels; }
  [[nodiscard]] bool IsBusy() const { return fBusy; }
  void SetBusy() { fBusy = true; }

 private:
  static void Released(void* data, wl_buffer*);

  wl_buffer* fProxy = nullptr;
  render::Surface fPixels;
  size_t fLength = 0;
  bool fBusy = false;
};

}  // namespace display::wayland
