// The keys the layer names with its own codes (arrows, Home, End, Page Up
// and Down, Escape, Enter, Backspace, Delete, Tab), by keysym: the number X11
// and xkbcommon both give a key's symbol.
#pragma once

#include "SupportDefs.h"

namespace display {

// The layer's code for the key (B_LEFT_ARROW, ...), or 0 for any other key.
[[nodiscard]] char SpecialKeyOf(uint32 keysym);

}  // namespace display
