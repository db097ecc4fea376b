#include "WaylandInput.h"

#include "InterfaceDefs.h"
#include "KeyTable.h"
#include "WaylandConnection.h"

#include <linux/input-event-codes.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstring>

namespace display::wayland {
namespace {

// Tells the compositor that the device is let go of, where its version can.
void LetGo(wl_pointer* pointer) {
  if (wl_pointer_get_version(pointer) >= WL_POINTER_RELEASE_SINCE_VERSION) {
    wl_pointer_release(pointer);
  } else {
    wl_pointer_destroy(pointer);
  }
}

void LetGo(wl_keyboard* keyboard) {
  if (wl_keyboard_get_version(keyboard) >= WL_KEYBOARD_RELEASE_SINCE_VERSION) {
    wl_keyboard_release(keyboard);
  } else {
    wl_keyboard_destroy(keyboard);
  }
}

uint32 ButtonMask(uint32_t button) {
  switch (button) {
    case BTN_LEFT: return B_PRIMARY_MOUSE_BUTTON;
    case BTN_RIGHT: return B_SECONDARY_MOUSE_BUTTON;
    default: return B_TERTIARY_MOUSE_BUTTON;
  }
}

}  // namespace

SeatInput::~SeatInput() {
  if (fPointer != nullptr) LetGo(fPointer);
  if (fKeyboard != nullptr) LetGo(fKeyboard);
  if (fSeat != nullptr) wl_seat_destroy(fSeat);
  if (fKeyState != nullptr) xkb_state_unref(fKeyState);
  if (fKeymap != nullptr) xkb_keymap_unref(fKeymap);
  if (fKeys != nullptr) xkb_context_unref(fKeys);
}

void SeatInput::Attach(Connection& connection, wl_surface* surface, float scale, bool hideCursor) {
  fSurface = surface;
  fScale = scale;
  fHideCursor = hideCursor;
  if (connection.seatName == 0) return;  // a compositor without input
  fSeat = static_cast<wl_seat*>(
      wl_registry_bind(connection.registry, connection.seatName, &wl_seat_interface, connection.seatVersion));
  static const wl_seat_listener listener = {
      .capabilities = Capabilities,
      .name = [](void*, wl_seat*, const char*) {},
  };
  wl_seat_add_listener(fSeat, &listener, this);
}

void SeatInput::Push(const InputEvent& event) {
  if (fCount == kCapacity) return;
  fRing[(fFirst + fCount) % kCapacity] = event;
  ++fCount;
}

bool SeatInput::Pop(InputEvent& event) {
  if (fCount == 0) return false;
  event = fRing[fFirst];
  fFirst = (fFirst + 1) % kCapacity;
  --fCount;
  return true;
}

void SeatInput::Capabilities(void* data, wl_seat* seat, uint32_t capabilities) {
  auto* self = static_cast<SeatInput*>(data);
  // A device that went away is let go, so that the next one is taken when it comes.
  if (!(capabilities & WL_SEAT_CAPABILITY_POINTER) && self->fPointer != nullptr) {
    LetGo(self->fPointer);
    self->fPointer = nullptr;
    self->fPointerInside = false;
    self->fButtons = 0;
  }
  if (!(capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && self->fKeyboard != nullptr) {
    LetGo(self->fKeyboard);
    self->fKeyboard = nullptr;
    self->fKeyboardFocus = false;
  }
  if ((capabilities & WL_SEAT_CAPABILITY_POINTER) && self->fPointer == nullptr) {
    static const wl_pointer_listener listener = {
        .enter = PointerEnter,
        .leave = PointerLeave,
        .motion = PointerMotion,
        .button = PointerButton,
        .axis = [](void*, wl_pointer*, uint32_t, uint32_t, wl_fixed_t) {},
        .frame = [](void*, wl_pointer*) {},
        .axis_source = [](void*, wl_pointer*, uint32_t) {},
        .axis_stop = [](void*, wl_pointer*, uint32_t, uint32_t) {},
        .axis_discrete = [](void*, wl_pointer*, uint32_t, int32_t) {},
        .axis_value120 = [](void*, wl_pointer*, uint32_t, int32_t) {},
    };
    self->fPointer = wl_seat_get_pointer(seat);
    wl_pointer_add_listener(self->fPointer, &listener, self);
  }
  if ((capabilities & WL_SEAT_CAPABILITY_KEYBOARD) && self->fKeyboard == nullptr) {
    static const wl_keyboard_listener listener = {
        .keymap = KeyboardKeymap,
        .enter = KeyboardEnter,
        .leave = KeyboardLeave,
        .key = KeyboardKey,
        .modifiers = KeyboardModifiers,
        .repeat_info = [](void*, wl_keyboard*, int32_t, int32_t) {},
    };
    self->fKeyboard = wl_seat_get_keyboard(seat);
    wl_keyboard_add_listener(self->fKeyboard, &listener, self);
  }
}

void SeatInput::PushPointer(InputEvent::Kind kind) {
  InputEvent event;
  event.kind = kind;
  event.where = fWhere;
  event.buttons = fButtons;
  Push(event);
}

void SeatInput::PointerEnter(void* data, wl_pointer* pointer, uint32_t serial, wl_surface* surface, int32_t x,
                             int32_t y) {
  auto* self = static_cast<SeatInput*>(data);
  self->fPointerInside = surface == self->fSurface;
  if (!self->fPointerInside) return;
  if (self->fHideCursor) wl_pointer_set_cursor(pointer, serial, nullptr, 0, 0);
  self->fWhere = BPoint(float(wl_fixed_to_double(x) * self->fScale), float(wl_fixed_to_double(y) * self->fScale));
  self->PushPointer(InputEvent::Kind::MouseMoved);
}

void SeatInput::PointerLeave(void* data, wl_pointer*, uint32_t, wl_surface*) {
  auto* self = static_cast<SeatInput*>(data);
  self->fPointerInside = false;
  self->fButtons = 0;
}

void SeatInput::PointerMotion(void* data, wl_pointer*, uint32_t, int32_t x, int32_t y) {
  auto* self = static_cast<SeatInput*>(data);
  if (!self->fPointerInside) return;
  self->fWhere = BPoint(float(wl_fixed_to_double(x) * self->fScale), float(wl_fixed_to_double(y) * self->fScale));
  self->PushPointer(InputEvent::Kind::MouseMoved);
}

void SeatInput::PointerButton(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state) {
  auto* self = static_cast<SeatInput*>(data);
  if (!self->fPointerInside) return;
  const bool pressed = state == WL_POINTER_BUTTON_STATE_PRESSED;
  // As on X11: a press or release tells its own button; a move tells whether the primary one is held.
  self->fButtons = ButtonMask(button);
  self->PushPointer(pressed ? InputEvent::Kind::MouseDown : InputEvent::Kind::MouseUp);
  self->fButtons = pressed && button == BTN_LEFT ? uint32(B_PRIMARY_MOUSE_BUTTON) : 0u;
}

void SeatInput::KeyboardKeymap(void* data, wl_keyboard*, uint32_t format, int32_t descriptor, uint32_t size) {
  auto* self = static_cast<SeatInput*>(data);
  if (format == WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1 && size > 0) {
    void* text = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, descriptor, 0);
    if (text != MAP_FAILED) {
      if (self->fKeys == nullptr) self->fKeys = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
      xkb_keymap* keymap =
          self->fKeys != nullptr
              ? xkb_keymap_new_from_buffer(self->fKeys, static_cast<const char*>(text), strnlen(static_cast<const char*>(text), size),
                                           XKB_KEYMAP_FORMAT_TEXT_V1, XKB_KEYMAP_COMPILE_NO_FLAGS)
              : nullptr;
      munmap(text, size);
      if (keymap != nullptr) {
        if (self->fKeyState != nullptr) xkb_state_unref(self->fKeyState);
        if (self->fKeymap != nullptr) xkb_keymap_unref(self->fKeymap);
        self->fKeymap = keymap;
        self->fKeyState = xkb_state_new(keymap);
      }
    }
  }
  close(descriptor);
}

void SeatInput::KeyboardEnter(void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*) {
  // Keys already down when the focus came are not this window's input.
  auto* self = static_cast<SeatInput*>(data);
  self->fKeyboardFocus = surface == self->fSurface;
}

void SeatInput::KeyboardLeave(void* data, wl_keyboard*, uint32_t, wl_surface*) {
  static_cast<SeatInput*>(data)->fKeyboardFocus = false;
}

void SeatInput::KeyboardKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state) {
  auto* self = static_cast<SeatInput*>(data);
  if (!self->fKeyboardFocus || state != WL_KEYBOARD_KEY_STATE_PRESSED) return;
  InputEvent event;
  event.kind = InputEvent::Kind::KeyDown;
  event.where = self->fWhere;
  if (self->fKeyState != nullptr) {
    const xkb_keycode_t code = key + 8;  // xkb's key codes are evdev's plus 8
    const char special = SpecialKeyOf(xkb_state_key_get_one_sym(self->fKeyState, code));
    event.modifiers = (xkb_state_mod_name_is_active(self->fKeyState, XKB_MOD_NAME_SHIFT, XKB_STATE_MODS_EFFECTIVE) > 0
                           ? uint32(B_SHIFT_KEY)
                           : 0u) |
                      (xkb_state_mod_name_is_active(self->fKeyState, XKB_MOD_NAME_CTRL, XKB_STATE_MODS_EFFECTIVE) > 0
                           ? uint32(B_CONTROL_KEY)
                           : 0u);
    if (special != 0) {
      event.bytes[0] = special;
    } else {
      xkb_state_key_get_utf8(self->fKeyState, code, event.bytes, sizeof event.bytes);
    }
  }
  self->Push(event);  // a key with no character still tells of activity
}

void SeatInput::KeyboardModifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                                  uint32_t locked, uint32_t group) {
  auto* self = static_cast<SeatInput*>(data);
  if (self->fKeyState != nullptr) xkb_state_update_mask(self->fKeyState, depressed, latched, locked, 0, 0, group);
}

}  // namespace display::wayland
