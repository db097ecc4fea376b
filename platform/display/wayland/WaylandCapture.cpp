#include "WaylandCapture.h"

#include "Errors.h"
#include "OS.h"
#include "WaylandConnection.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
#include <cstddef>
#include <cstring>

namespace display::wayland {
namespace {

// How long a copy of one frame may take.
constexpr bigtime_t kCopyWait = 5000000;

// What the frame told, and how it ended.
struct Copy {
  uint32 format = 0, width = 0, height = 0, stride = 0;
  bool described = false;  // a wl_shm buffer we can read was offered
  bool told = false;       // every buffer has been told (buffer_done; at once before version 3)
  bool inverted = false;
  bool ready = false, failed = false;
};

// The wl_shm formats whose pixels we read: 32 bits, the alpha or pad bits
// ignored, red and blue where B_RGB32 has them or the other way round; 8
// bits a channel, or 10 (an output drawn at a depth of 10 bits).
bool Wide(uint32 format) {
  return format == WL_SHM_FORMAT_XRGB2101010 || format == WL_SHM_FORMAT_ARGB2101010 ||
         format == WL_SHM_FORMAT_XBGR2101010 || format == WL_SHM_FORMAT_ABGR2101010;
}
bool Swapped(uint32 format) {
  return format == WL_SHM_FORMAT_XBGR8888 || format == WL_SHM_FORMAT_ABGR8888 ||
         format == WL_SHM_FORMAT_XBGR2101010 || format == WL_SHM_FORMAT_ABGR2101010;
}
bool Readable(uint32 format) {
  return format == WL_SHM_FORMAT_XRGB8888 || format == WL_SHM_FORMAT_ARGB8888 ||
         format == WL_SHM_FORMAT_XBGR8888 || format == WL_SHM_FORMAT_ABGR8888 || Wide(format);
}

void Buffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height, uint32_t stride) {
  auto* copy = static_cast<Copy*>(data);
  if (copy->described || !Readable(format)) return;
  *copy = Copy{format, width, height, stride, true, copy->told, copy->inverted, false, false};
}

void Flags(void* data, zwlr_screencopy_frame_v1*, uint32_t flags) {
  static_cast<Copy*>(data)->inverted = (flags & ZWLR_SCREENCOPY_FRAME_V1_FLAGS_Y_INVERT) != 0;
}

void Ready(void* data, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) { static_cast<Copy*>(data)->ready = true; }

void Failed(void* data, zwlr_screencopy_frame_v1*) { static_cast<Copy*>(data)->failed = true; }

void BufferDone(void* data, zwlr_screencopy_frame_v1*) { static_cast<Copy*>(data)->told = true; }

const zwlr_screencopy_frame_v1_listener kFrameListener = {
    .buffer = Buffer,
    .flags = Flags,
    .ready = Ready,
    .failed = Failed,
    .damage = [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t, uint32_t) {},
    .linux_dmabuf = [](void*, zwlr_screencopy_frame_v1*, uint32_t, uint32_t, uint32_t) {},
    .buffer_done = BufferDone,
};

// Where a pixel of the copied buffer (width x height, rows upright) shows on
// an output with that wl_output transform. The compositor drew the buffer
// turned for the monitor, so to be seen as the output shows them its
// contents are turned a quarter clockwise for each step (90, 180, 270), then
// mirrored left to right (the flipped transforms).
struct Placement {
  int32 x, y;
};
Placement ShownAt(int32 transform, int32 width, int32 height, int32 x, int32 y) {
  Placement at{x, y};
  switch (transform & 3) {
    case 1: at = {height - 1 - y, x}; break;
    case 2: at = {width - 1 - x, height - 1 - y}; break;
    case 3: at = {y, width - 1 - x}; break;
    default: break;
  }
  if ((transform & WL_OUTPUT_TRANSFORM_FLIPPED) != 0) at.x = ((transform & 1) != 0 ? height : width) - 1 - at.x;
  return at;
}

// Waits, a round trip at a time, until `done` says so, at most until the deadline.
template <typename Done>
bool AwaitUntil(Connection& connection, bigtime_t deadline, Done done) {
  while (!done()) {
    const bigtime_t left = deadline - system_time();
    if (left <= 0 || !connection.RoundTrip(left)) return done();
  }
  return true;
}

}  // namespace

bool OffersScreenCopy(const Connection& connection, std::string& why) {
  if (connection.screencopy != nullptr) return true;
  why = "the compositor offers no screen copy (zwlr_screencopy_manager_v1)";
  return false;
}

bool CaptureOutput(Connection& connection, const Output& output, render::PixelBuffer& into, std::string& why) {
  if (!OffersScreenCopy(connection, why)) return false;
  const bigtime_t deadline = system_time() + kCopyWait;
  Copy copy;
  const bool turned = (output.transform & 1) != 0;  // a quarter turn: the buffer's rows are the output's columns
  // Before version 3 the buffer event alone tells everything.
  if (connection.screencopyVersion < 3) copy.told = true;
  zwlr_screencopy_frame_v1* frame = zwlr_screencopy_manager_v1_capture_output(connection.screencopy, 0, output.proxy);
  zwlr_screencopy_frame_v1_add_listener(frame, &kFrameListener, &copy);
  bool copied = false;
  wl_buffer* buffer = nullptr;
  void* pixels = MAP_FAILED;
  size_t length = 0;
  if (!AwaitUntil(connection, deadline, [&] { return (copy.described && copy.told) || copy.failed; }) ||
      !copy.described) {
    why = copy.failed ? "the compositor could not copy the output" : "the compositor offered no buffer to copy into";
  } else if (copy.width == 0 || copy.height == 0 || copy.stride < copy.width * 4) {
    why = "the compositor offered no buffer the output fits";
  } else if (const status_t made = into.Allocate(int32(turned ? copy.height : copy.width),
                                                 int32(turned ? copy.width : copy.height), B_RGB32);
             made != B_OK) {
    why = made == B_NO_MEMORY ? "no memory for a picture of the output"
                              : "the output is " + std::to_string(copy.width) + "x" + std::to_string(copy.height) +
                                    " pixels, larger than a picture may be";
  } else {
    length = size_t(copy.stride) * copy.height;
    const int memory = memfd_create("zulp-screen-copy", MFD_CLOEXEC);
    if (memory >= 0 && ftruncate(memory, off_t(length)) == 0) {
      pixels = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, memory, 0);
    }
    if (pixels != MAP_FAILED) {
      wl_shm_pool* pool = wl_shm_create_pool(connection.shm, memory, int32(length));
      buffer = wl_shm_pool_create_buffer(pool, 0, int32(copy.width), int32(copy.height), int32(copy.stride),
                                         copy.format);
      wl_shm_pool_destroy(pool);
      zwlr_screencopy_frame_v1_copy(frame, buffer);
      copied = AwaitUntil(connection, deadline, [&] { return copy.ready || copy.failed; }) && copy.ready;
      if (!copied) why = copy.failed ? "the compositor could not copy the output" : "the copy took too long";
    } else {
      why = std::string("no shared memory for the copy: ") + std::strerror(errno);
    }
    if (memory >= 0) close(memory);
  }
  if (copied) {
    // Each row upright, red and blue where B_RGB32 keeps them, opaque, and
    // each pixel where the output shows it.
    const bool swapped = Swapped(copy.format);
    const bool wide = Wide(copy.format);
    const render::Surface& view = into.View();
    const auto opaque = [swapped, wide](uint32 p) {
      // 10 bits a channel: the top 8 of each, which is what 8-bit content was widened from.
      if (wide) p = (p >> 22 & 0xff) << 16 | (p >> 12 & 0xff) << 8 | (p >> 2 & 0xff);
      return 0xff000000u | (swapped ? (p & 0xff) << 16 | (p & 0xff00) | (p >> 16 & 0xff) : p & 0xffffff);
    };
    for (uint32 y = 0; y < copy.height; ++y) {
      const auto* from = reinterpret_cast<const uint32*>(static_cast<const uint8*>(pixels) +
                                                         size_t(copy.inverted ? copy.height - 1 - y : y) * copy.stride);
      // A buffer row goes to a row or a column of the picture: from where
      // its first pixel shows, a fixed step on for each next one.
      const Placement first = ShownAt(output.transform, int32(copy.width), int32(copy.height), 0, int32(y));
      const Placement next = ShownAt(output.transform, int32(copy.width), int32(copy.height), 1, int32(y));
      auto* to = reinterpret_cast<uint32*>(view.Row(first.y)) + first.x;
      const ptrdiff_t step = ptrdiff_t(next.y - first.y) * (view.bytesPerRow / 4) + (next.x - first.x);
      if (step == 1) {  // as a rule: a row left as it is, which the compiler can vectorise
        for (uint32 x = 0; x < copy.width; ++x) to[x] = opaque(from[x]);
      } else {
        for (uint32 x = 0; x < copy.width; ++x) to[ptrdiff_t(x) * step] = opaque(from[x]);
      }
    }
  } else {
    into.Release();
  }
  if (buffer != nullptr) wl_buffer_destroy(buffer);
  if (pixels != MAP_FAILED) munmap(pixels, length);
  zwlr_screencopy_frame_v1_destroy(frame);
  connection.Flush();
  return copied;
}

}  // namespace display::wayland
