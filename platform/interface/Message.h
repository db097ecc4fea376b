// A message a control sends when it is invoked. The layer delivers none: it
// only keeps the message that a control is given.
#pragma once

#include "SupportDefs.h"

class BMessage {
 public:
  explicit BMessage(uint32 command = 0) : what(command) {}
  uint32 what;
};
