// What a view draws into: a bitmap or a window's backing store. Internal to
// the interface classes.
#pragma once

#include "HalfOpenBox.h"
#include "Surface.h"

class BWindow;

class DrawingTarget {
 public:
  virtual ~DrawingTarget() = default;
  [[nodiscard]] virtual const render::Surface& TargetSurface() const = 0;
  // Called after pixels inside the box changed.
  virtual void DidDraw(const render::HalfOpenBox& box) {}
  // Called after every pixel inside the box was set to one stored value.
  virtual void DidFill(const render::HalfOpenBox& box, uint32 value) { DidDraw(box); }
  // Whether every pixel inside the box is known to hold the stored value
  // already, so that a fill of it need not write them (it is still a fill).
  [[nodiscard]] virtual bool Holds(const render::HalfOpenBox& box, uint32 value) const { return false; }
  // Hands what was drawn so far to the display, which shows it at its own
  // pace (see Display.h): the drawing is complete when it returns.
  virtual void Synchronize() {}
  // Asks for the box to be redrawn by the views' Draw hooks.
  virtual void InvalidateBox(const render::HalfOpenBox& box) {}
  // Where drawing may change pixels now: during an update, only the area
  // being redrawn, so that what lies outside it stays as it was drawn.
  [[nodiscard]] virtual render::HalfOpenBox UpdateClip() const { return TargetSurface().Box(); }
  [[nodiscard]] virtual BWindow* TargetWindow() { return nullptr; }
};
