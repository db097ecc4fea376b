// A view with a value, a label and an enabled state. The value is stored
// atomically: another thread may read it without the window's lock.
#pragma once

#include "Message.h"
#include "View.h"

#include <atomic>
#include <memory>
#include <string>

class BControl : public BView {
 public:
  // The control owns the message, which may be null.
  BControl(BRect frame, const char* name, const char* label, BMessage* message, uint32 resizingMode,
           uint32 flags);

  [[nodiscard]] int32 Value() const { return fValue.load(std::memory_order_relaxed); }
  virtual void SetValue(int32 value);
  [[nodiscard]] const char* Label() const { return fLabel.c_str(); }
  virtual void SetLabel(const char* label);
  [[nodiscard]] bool IsEnabled() const { return fEnabled; }
  // A navigable control is left out of the keyboard navigation, and takes
  // no focus from a click, while it is disabled.
  virtual void SetEnabled(bool enabled);
  [[nodiscard]] BMessage* Message() const { return fMessage.get(); }

  // A control takes on its parent's view colour, as its low colour too.
  void AttachedToWindow() override;

 private:
  std::string fLabel;
  std::unique_ptr<BMessage> fMessage;
  std::atomic<int32> fValue{0};
  bool fEnabled = true;
  bool fNavigable;  // made navigable, so while enabled
};
