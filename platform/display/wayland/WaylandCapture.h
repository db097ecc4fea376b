// An output's contents as the compositor shows them, through its screen-copy
// protocol (zwlr_screencopy_manager_v1, the wlroots compositors'): one frame
// copied into a wl_shm buffer of ours, then into a B_RGB32 picture, upright.
#pragma once

#include "PixelBuffer.h"

#include <string>

namespace display::wayland {

class Connection;
struct Output;

// Whether the compositor offers a screen copy at all; false with the reason.
bool OffersScreenCopy(const Connection& connection, std::string& why);

// False with the reason when the compositor offers no screen copy, or the
// copy failed or took too long.
bool CaptureOutput(Connection& connection, const Output& output, render::PixelBuffer& into, std::string& why);

}  // namespace display::wayland
