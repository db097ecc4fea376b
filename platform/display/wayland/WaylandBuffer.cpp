#include "WaylandBuffer.h"

#include "PixelBuffer.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstring>

namespace display::wayland {

Buffer::~Buffer() {
  if (fProxy != nullptr) wl_buffer_destroy(fProxy);
  if (fPixels.bits != nullptr) munmap(fPixels.bits, fLength);
}

void Buffer::Released(void* data, wl_buffer*) { static_cast<Buffer*>(data)->fBusy = false; }

bool Buffer::Make(wl_shm* shm, int32 width, int32 height, color_space space, uint32 format, std::string& error) {
  const int64 rowBytes = render::PixelBuffer::RowBytes(width, space);
  const int64 length = rowBytes * height;
  if (rowBytes <= 0 || length <= 0 || length > INT32_MAX) {
    error = "a window of " + std::to_string(width) + "x" + std::to_string(height) + " pixels is too large";
    return false;
  }
  const int memory = memfd_create("zulp-window", MFD_CLOEXEC);
  if (memory < 0 || ftruncate(memory, off_t(length)) != 0) {
    error = std::string("cannot make shared memory for the window: ") + std::strerror(errno);
    if (memory >= 0) close(memory);
    return false;
  }
  void* bits = mmap(nullptr, size_t(length), PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
  if (bits == MAP_FAILED) {
    error = std::string("cannot map shared memory for the window: ") + std::strerror(errno);
    close(memory);
    return false;
  }
  wl_shm_pool* pool = wl_shm_create_pool(shm, memory, int32(length));
  fProxy = wl_shm_pool_create_buffer(pool, 0, width, height, int32(rowBytes), format);
  wl_shm_pool_destroy(pool);  // the buffer keeps the memory
  close(memory);
  static const wl_buffer_listener listener = {.release = Released};
  wl_buffer_add_listener(fProxy, &listener, this);
  fLength = size_t(length);
  fPixels = render::Surface{static_cast<uint8*>(bits), int32(rowBytes), width, height, space};
  return true;
}

}  // namespace display::wayland
