// A pointer device of the test's own on a wlroots compositor, through its
// virtual-pointer protocol: a headless sway has no other. It is the
// compositor's for as long as this lives.
#pragma once

#include "wlr-virtual-pointer-unstable-v1-client-protocol.h"

#include <linux/input-event-codes.h>
#include <wayland-client.h>

#include <cstring>
#include <string>

class VirtualPointer {
 public:
  VirtualPointer() = default;
  VirtualPointer(const VirtualPointer&) = delete;
  VirtualPointer& operator=(const VirtualPointer&) = delete;
  ~VirtualPointer() {
    if (fPointer != nullptr) zwlr_virtual_pointer_v1_destroy(fPointer);
    if (fManager != nullptr) zwlr_virtual_pointer_manager_v1_destroy(fManager);
    if (fSeat != nullptr) wl_seat_destroy(fSeat);
    if (fRegistry != nullptr) wl_registry_destroy(fRegistry);
    if (fDisplay != nullptr) {
      wl_display_roundtrip(fDisplay);
      wl_display_disconnect(fDisplay);
    }
  }

  // Connects to the compositor's socket (a path) and adds the device to its
  // seat; false with the reason in `why`.
  bool Open(const std::string& socket, std::string& why) {
    fDisplay = wl_display_connect(socket.c_str());
    if (fDisplay == nullptr) {
      why = "cannot connect to " + socket;
      return false;
    }
    fRegistry = wl_display_get_registry(fDisplay);
    static const wl_registry_listener listener = {.global = Global, .global_remove = [](void*, wl_registry*, uint32_t) {}};
    wl_registry_add_listener(fRegistry, &listener, this);
    wl_display_roundtrip(fDisplay);
    if (fManager == nullptr) {
      why = "the compositor has no virtual pointers";
      return false;
    }
    fPointer = zwlr_virtual_pointer_manager_v1_create_virtual_pointer(fManager, fSeat);
    return wl_display_roundtrip(fDisplay) >= 0;
  }

  // A move by that many of the output's logical pixels.
  bool Move(double dx, double dy) {
    zwlr_virtual_pointer_v1_motion(fPointer, Now(), wl_fixed_from_double(dx), wl_fixed_from_double(dy));
    zwlr_virtual_pointer_v1_frame(fPointer);
    return wl_display_roundtrip(fDisplay) >= 0;
  }

  // The left button pressed and let go.
  bool Click() {
    for (const uint32_t state : {WL_POINTER_BUTTON_STATE_PRESSED, WL_POINTER_BUTTON_STATE_RELEASED}) {
      zwlr_virtual_pointer_v1_button(fPointer, Now(), BTN_LEFT, state);
      zwlr_virtual_pointer_v1_frame(fPointer);
    }
    return wl_display_roundtrip(fDisplay) >= 0;
  }

 private:
  static void Global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* self = static_cast<VirtualPointer*>(data);
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && self->fSeat == nullptr) {
      self->fSeat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    } else if (std::strcmp(interface, zwlr_virtual_pointer_manager_v1_interface.name) == 0) {
      self->fManager = static_cast<zwlr_virtual_pointer_manager_v1*>(
          wl_registry_bind(registry, name, &zwlr_virtual_pointer_manager_v1_interface, 1));
    }
  }

  uint32_t Now() { return fTime += 10; }

  wl_display* fDisplay = nullptr;
  wl_registry* fRegistry = nullptr;
  wl_seat* fSeat = nullptr;
  zwlr_virtual_pointer_manager_v1* fManager = nullptr;
  zwlr_virtual_pointer_v1* fPointer = nullptr;
  uint32_t fTime = 0;
};
