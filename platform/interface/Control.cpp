#include "Control.h"

BControl::BControl(BRect frame, const char* name, const char* label, BMessage* message, uint32 resizingMode,
                   uint32 flags)
    : BView(frame, name, resizingMode, flags),
      fLabel(label != nullptr ? label : ""),
      fMessage(message),
      fNavigable((flags & B_NAVIGABLE) != 0) {}

void BControl::SetValue(int32 value) {
  if (fValue.exchange(value, std::memory_order_relaxed) != value) Invalidate();
}

void BControl::SetLabel(const char* label) {
  fLabel = label != nullptr ? label : "";
  Invalidate();
}

void BControl::SetEnabled(bool enabled) {
  if (fEnabled == enabled) return;
  fEnabled = enabled;
  if (fNavigable) SetFlags(enabled ? Flags() | B_NAVIGABLE : Flags() & ~uint32(B_NAVIGABLE));
  Invalidate();
}

void BControl::AttachedToWindow() {
  if (BView* parent = Parent()) {
    SetViewColor(parent->ViewColor());
    SetLowColor(parent->ViewColor());
  }
}
