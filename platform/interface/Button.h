// A push button: its label centred in a raised face. A click (pressed and
// released over it), or Enter or the space bar while it has the focus,
// invokes it; it looks pressed while a press over it lasts. With the focus,
// its label is underlined in the keyboard's blue.
#pragma once

#include "Control.h"
#include "Errors.h"

class BButton : public BControl {
 public:
  BButton(BRect frame, const char* name, const char* label, BMessage* message,
          uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP, uint32 flags = B_NAVIGABLE | B_WILL_DRAW);

  // What a click or key does with the button; the layer delivers no message.
  // B_OK, or B_ERROR when the button is disabled.
  virtual status_t Invoke();

  void Draw(BRect updateRect) override;
  void MouseDown(BPoint where) override;
  void MouseMoved(BPoint where, uint32 transit) override;
  void MouseUp(BPoint where) override;
  void KeyDown(const char* bytes, int32 numBytes) override;
  void MakeFocus(bool focus = true) override;

  [[nodiscard]] bool IsPressed() const { return fPressed; }

 private:
  bool fTracking = false;
  bool fPressed = false;
};
