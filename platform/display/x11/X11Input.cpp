/*
 * Turns one X event at a time into a display event, keeping nothing between calls. The result is
 * cleared first and filled only for events that are passed on, so after false it holds just the
 * defaults. Positions are taken over as X gives them, relative to the window the event was
 * reported to.
 */
#include "X11Input.h"

#include "InterfaceDefs.h"
#include "KeyTable.h"

#include <X11/Xutil.h>

#include <cstring>

namespace display::x11 {

bool TranslateEvent(const XEvent& event, ::Window window, Atom deleteWindow, InputEvent& out) {
  out = InputEvent();
  switch (event.type) {
    case Expose:
      out.kind = InputEvent::Kind::Exposed;
      // Inclusive edges again: x 10 and width 20 end at 29.
      out.area = BRect(float(event.xexpose.x), float(event.xexpose.y), float(event.xexpose.x + event.xexpose.width - 1),
                       float(event.xexpose.y + event.xexpose.height - 1));
      return true;
    case KeyPress: {
      out.kind = InputEvent::Kind::KeyDown;
      out.where = BPoint(float(event.xkey.x), float(event.xkey.y));
      // XLookupString takes a pointer it could write through, and the event is const, hence the
      // copy.
      XKeyEvent key = event.xkey;
      KeySym symbol = 0;
      char text[8] = {};
      const int length = XLookupString(&key, text, sizeof text - 1, &symbol, nullptr);
      const char special = SpecialKeyOf(uint32(symbol));
      out.modifiers = ((key.state & ShiftMask) ? uint32(B_SHIFT_KEY) : 0u) |
                      ((key.state & ControlMask) ? uint32(B_CONTROL_KEY) : 0u);
      // A key the layer has a code for sends that code in place of its text. A key with neither is
      // still passed on, with the bytes as cleared above.
      if (special != 0) {
        out.bytes[0] = special;
      } else if (length > 0) {
        std::memcpy(out.bytes, text, size_t(length));
      }
      return true;
    }
    case ButtonPress:
    case ButtonRelease:
      out.kind = event.type == ButtonPress ? InputEvent::Kind::MouseDown : InputEvent::Kind::MouseUp;
      out.where = BPoint(float(event.xbutton.x), float(event.xbutton.y));
      // On a release this is the button let go, not those still down. Whatever is neither 1 nor 3
      // counts as tertiary.
      out.buttons = event.xbutton.button == Button1   ? uint32(B_PRIMARY_MOUSE_BUTTON)
                    : event.xbutton.button == Button3 ? uint32(B_SECONDARY_MOUSE_BUTTON)
                                                      : uint32(B_TERTIARY_MOUSE_BUTTON);
      return true;
    case MotionNotify:
      out.kind = InputEvent::Kind::MouseMoved;
      out.where = BPoint(float(event.xmotion.x), float(event.xmotion.y));
      out.buttons = (event.xmotion.state & Button1Mask) ? uint32(B_PRIMARY_MOUSE_BUTTON) : 0u;
      return true;
    case EnterNotify:
      // Where the pointer is when the window comes under it, as a move there:
      // the first real move is then measured from where the pointer rested.
      out.kind = InputEvent::Kind::MouseMoved;
      out.where = BPoint(float(event.xcrossing.x), float(event.xcrossing.y));
      out.buttons = (event.xcrossing.state & Button1Mask) ? uint32(B_PRIMARY_MOUSE_BUTTON) : 0u;
      return true;
    case ClientMessage:
      // A window manager's protocol message names the protocol in its first long; others than the
      // close request are dropped.
      if (Atom(event.xclient.data.l[0]) != deleteWindow) return false;
      out.kind = InputEvent::Kind::CloseRequested;
      return true;
    case DestroyNotify:
      // A parent that selects substructure events also hears of its children's destruction, which
      // does not end this window.
      if (event.xdestroywindow.window != window) return false;
      out.kind = InputEvent::Kind::WindowLost;
      return true;
    default:
      return false;
  }
}

}  // namespace display::x11
