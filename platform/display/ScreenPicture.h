// A main screen shown as a picture its owner gives: placed at the screen's
// top-left, black beyond it. The back ends show one where they do not read
// the real screen (Wayland always, X11 when told to); its owner keeps the
// pixels alive while the display is used.
#pragma once

#include "Rect.h"
#include "Surface.h"

#include <mutex>

namespace display {

class ScreenPicture {
 public:
  void Set(const render::Surface& picture);
  [[nodiscard]] bool IsSet() const;
  // Copies the given area of the screen into the surface's top-left corner,
  // converting to its colour space; where the picture does not reach, black.
  void CopyInto(const render::Surface& into, BRect area) const;

 private:
  mutable std::mutex fLock;
  render::Surface fPicture;
};

}  // namespace display
