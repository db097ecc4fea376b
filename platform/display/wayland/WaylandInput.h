// The input of one window: its own binding of the compositor's seat, the
// pointer and the keyboard turned into the layer's events (keys through
// xkbcommon and the keymap the compositor sends), kept in a ring until the
// window's thread takes them. Only input for the window's surface is kept.
#pragma once

#include "Display.h"

#include <array>

struct wl_keyboard;
struct wl_pointer;
struct wl_seat;
struct wl_array;
struct wl_surface;
struct xkb_context;
struct xkb_keymap;
struct xkb_state;

namespace display::wayland {

class Connection;

class SeatInput {
 public:
  SeatInput() = default;
  SeatInput(const SeatInput&) = delete;
  SeatInput& operator=(const SeatInput&) = delete;
  ~SeatInput();

  // Binds the seat (when the compositor has one) for the surface. Pointer
  // positions are in the surface's coordinates times `scale`, its buffer's
  // pixels; `hideCursor` hides the pointer over the surface.
  void Attach(Connection& connection, wl_surface* surface, float scale, bool hideCursor);

  // Adds an event of the window's own (a close request, a lost window).
  void Push(const InputEvent& event);
  bool Pop(InputEvent& event);
  [[nodiscard]] bool HasEvents() const { return fCount > 0; }

 private:
  static void Capabilities(void* data, wl_seat* seat, uint32_t capabilities);
  static void PointerEnter(void* data, wl_pointer*, uint32_t serial, wl_surface* surface, int32_t x, int32_t y);
  static void PointerLeave(void* data, wl_pointer*, uint32_t, wl_surface*);
  static void PointerMotion(void* data, wl_pointer*, uint32_t, int32_t x, int32_t y);
  static void PointerButton(void* data, wl_pointer*, uint32_t, uint32_t, uint32_t button, uint32_t state);
  static void KeyboardKeymap(void* data, wl_keyboard*, uint32_t format, int32_t descriptor, uint32_t size);
  static void KeyboardEnter(void* data, wl_keyboard*, uint32_t, wl_surface* surface, wl_array*);
  static void KeyboardLeave(void* data, wl_keyboard*, uint32_t, wl_surface*);
  static void KeyboardKey(void* data, wl_keyboard*, uint32_t, uint32_t, uint32_t key, uint32_t state);
  static void KeyboardModifiers(void* data, wl_keyboard*, uint32_t, uint32_t depressed, uint32_t latched,
                                uint32_t locked, uint32_t group);

  void PushPointer(InputEvent::Kind kind);

  // Room for a burst of input between two reads; beyond it, events are dropped.
  static constexpr size_t kCapacity = 256;
  std::array<InputEvent, kCapacity> fRing{};
  size_t fFirst = 0, fCount = 0;

  wl_surface* fSurface = nullptr;
  float fScale = 1;
  bool fHideCursor = false;
  wl_seat* fSeat = nullptr;
  wl_pointer* fPointer = nullptr;
  wl_keyboard* fKeyboard = nullptr;
  bool fPointerInside = false, fKeyboardFocus = false;
  BPoint fWhere;
  uint32 fButtons = 0;
  xkb_context* fKeys = nullptr;
  xkb_keymap* fKeymap = nullptr;
  xkb_state* fKeyState = nullptr;
};

}  // namespace display::wayland
