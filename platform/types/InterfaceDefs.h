// Constants of the interface classes: resizing modes, view flags, mouse
// buttons, key codes and window types.
#pragma once

#include "SupportDefs.h"

// A resizing mode holds a rule for each edge of a view: the parent's edge it
// keeps its distance to. Rule nibbles: top, left, bottom, right.
enum : uint32 {
  _VIEW_TOP_ = 1,
  _VIEW_LEFT_ = 2,
  _VIEW_BOTTOM_ = 3,
  _VIEW_RIGHT_ = 4,
  _VIEW_CENTER_ = 5,
};
[[nodiscard]] constexpr uint32 _rule_(uint32 top, uint32 left, uint32 bottom, uint32 right) {
  return top << 12 | left << 8 | bottom << 4 | right;
}

enum : uint32 {
  B_FOLLOW_NONE = 0,
  B_FOLLOW_ALL_SIDES = _rule_(_VIEW_TOP_, _VIEW_LEFT_, _VIEW_BOTTOM_, _VIEW_RIGHT_),
  B_FOLLOW_ALL = B_FOLLOW_ALL_SIDES,
  B_FOLLOW_LEFT = _rule_(0, _VIEW_LEFT_, 0, _VIEW_LEFT_),
  B_FOLLOW_RIGHT = _rule_(0, _VIEW_RIGHT_, 0, _VIEW_RIGHT_),
  B_FOLLOW_LEFT_RIGHT = _rule_(0, _VIEW_LEFT_, 0, _VIEW_RIGHT_),
  B_FOLLOW_H_CENTER = _rule_(0, _VIEW_CENTER_, 0, _VIEW_CENTER_),
  B_FOLLOW_TOP = _rule_(_VIEW_TOP_, 0, _VIEW_TOP_, 0),
  B_FOLLOW_BOTTOM = _rule_(_VIEW_BOTTOM_, 0, _VIEW_BOTTOM_, 0),
  B_FOLLOW_TOP_BOTTOM = _rule_(_VIEW_TOP_, 0, _VIEW_BOTTOM_, 0),
  B_FOLLOW_V_CENTER = _rule_(_VIEW_CENTER_, 0, _VIEW_CENTER_, 0),
};

enum : uint32 {
  B_FULL_UPDATE_ON_RESIZE = 0x80000000,
  B_WILL_DRAW = 0x20000000,
  B_PULSE_NEEDED = 0x10000000,
  B_NAVIGABLE_JUMP = 0x08000000,
  B_FRAME_EVENTS = 0x04000000,
  B_NAVIGABLE = 0x02000000,
  B_SUBPIXEL_PRECISE = 0x01000000,
  B_DRAW_ON_CHILDREN = 0x00800000,
};

enum : uint32 {
  B_PRIMARY_MOUSE_BUTTON = 0x01,
  B_SECONDARY_MOUSE_BUTTON = 0x02,
  B_TERTIARY_MOUSE_BUTTON = 0x04,
};

// Modifier keys held with a key.
enum : uint32 {
  B_SHIFT_KEY = 0x01,
  B_COMMAND_KEY = 0x02,
  B_CONTROL_KEY = 0x04,
};

// Mouse transits, for BView::MouseMoved.
enum : uint32 { B_ENTERED_VIEW = 0, B_INSIDE_VIEW, B_EXITED_VIEW, B_OUTSIDE_VIEW };

// Key codes delivered as the single byte of a KeyDown.
enum : char {
  B_BACKSPACE = 0x08,
  B_RETURN = 0x0a,
  B_ENTER = 0x0a,
  B_SPACE = 0x20,
  B_TAB = 0x09,
  B_ESCAPE = 0x1b,
  B_LEFT_ARROW = 0x1c,
  B_RIGHT_ARROW = 0x1d,
  B_UP_ARROW = 0x1e,
  B_DOWN_ARROW = 0x1f,
  B_INSERT = 0x05,
  B_DELETE = 0x7f,
  B_HOME = 0x01,
  B_END = 0x04,
  B_PAGE_UP = 0x0b,
  B_PAGE_DOWN = 0x0c,
};

enum window_type {
  B_UNTYPED_WINDOW = 0,
  B_TITLED_WINDOW = 1,
  B_MODAL_WINDOW = 3,
  B_DOCUMENT_WINDOW = 11,
  B_BORDERED_WINDOW = 20,
  B_FLOATING_WINDOW = 21,
};

struct screen_id {
  int32 id;
};
inline constexpr screen_id B_MAIN_SCREEN_ID = {0};
