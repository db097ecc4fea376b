// The pixels of an output's screen copy, as the compositor filled our
// buffer with them, put where the output shows them.
#pragma once

#include "Surface.h"

namespace display::wayland {

// A copied wl_shm buffer: its format, size and row stride in bytes, and
// whether its rows run from the bottom up (the copy's y_invert flag).
struct ScreenCopy {
  const void* pixels = nullptr;
  uint32 format = 0, width = 0, height = 0, stride = 0;
  bool inverted = false;
};

// Whether pixels of that wl_shm format can be read: 32 bits, the alpha or
// pad bits ignored, red and blue either way round, 8 or 10 bits a channel.
bool ReadableScreenCopyFormat(uint32 format);

// Writes the copy into `into`, a B_RGB32 surface the size of the output as
// it shows (the buffer's size, its sides swapped when the wl_output
// transform turns it a quarter): each row upright, red and blue where
// B_RGB32 keeps them, opaque, and each pixel where the output shows it.
void PlaceScreenCopy(const ScreenCopy& copy, int32 transform, const render::Surface& into);

}  // namespace display::wayland
