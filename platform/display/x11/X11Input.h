// X events as the layer's display events: exposure, keys (as UTF-8 or the
// layer's key codes), buttons, pointer motion, the window manager's close
// request and the window's destruction.
#pragma once

#include "Display.h"

#include <X11/Xlib.h>

namespace display::x11 {

// False for an event the layer has no use for, or one about another window.
bool TranslateEvent(const XEvent& event, ::Window window, Atom deleteWindow, InputEvent& out);

}  // namespace display::x11
