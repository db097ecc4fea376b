#include "WaylandCapture.h"

#include "Errors.h"
#include "OS.h"
#include "ScreenCopyPixels.h"
#include "WaylandConnection.h"
#include "wlr-screencopy-unstable-v1-client-protocol.h"

#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cerrno>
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

void Buffer(void* data, zwlr_screencopy_frame_v1*, uint32_t format, uint32_t width, uint32_t height, uint32_t stride) {
  auto* copy = static_cast<Copy*>(data);
  if (copy->described || !ReadableScreenCopyFormat(format)) return;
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
    PlaceScreenCopy({pixels, copy.format, copy.width, copy.height, copy.stride, copy.inverted}, output.transform,
                    into.View());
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
