// A rectangular area that draws into a window or a bitmap, with child views.
// Coordinates: a view's frame is in its parent's coordinates, its bounds in
// its own, with (0, 0) at its top-left corner. Drawing is clipped to the view,
// its ancestors and the target.
#pragma once

#include "DrawingTarget.h"
#include "Font.h"
#include "GraphicsDefs.h"
#include "InterfaceDefs.h"
#include "Painter.h"
#include "Rect.h"

#include <string>
#include <vector>

class BBitmap;
class BWindow;

class BView {
 public:
  BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags);
  // Deletes the children. A view still attached is removed first.
  virtual ~BView();
  BView(const BView&) = delete;
  BView& operator=(const BView&) = delete;

  [[nodiscard]] BRect Frame() const { return fFrame; }
  // The view's own coordinates: its top-left corner is at the scrolling origin, (0, 0) at first.
  [[nodiscard]] BRect Bounds() const {
    return BRect(fOrigin.x, fOrigin.y, fOrigin.x + fFrame.Width(), fOrigin.y + fFrame.Height());
  }
  void ScrollTo(BPoint origin);
  [[nodiscard]] const char* Name() const { return fName.c_str(); }
  [[nodiscard]] uint32 Flags() const { return fFlags; }
  void SetFlags(uint32 flags) { fFlags = flags; }
  [[nodiscard]] uint32 ResizingMode() const { return fResizingMode; }

  // Null for a view at the top of a window or bitmap.
  [[nodiscard]] BView* Parent() const;
  // The window the view is attached to, or null (also in a bitmap).
  [[nodiscard]] BWindow* Window() const;

  // Adds the child before the sibling, or last when the sibling is null.
  void AddChild(BView* child, BView* sibling = nullptr);
  bool RemoveChild(BView* child);
  bool RemoveSelf();
  [[nodiscard]] int32 CountChildren() const { return int32(fChildren.size()); }
  [[nodiscard]] BView* ChildAt(int32 index) const;
  [[nodiscard]] BView* FindView(const char* name) const;

  void MoveTo(float x, float y);
  void MoveBy(float dx, float dy) { MoveTo(fFrame.left + dx, fFrame.top + dy); }
  // Children follow by their resizing modes.
  void ResizeTo(float width, float height);
  void ResizeBy(float dx, float dy) { ResizeTo(fFrame.Width() + dx, fFrame.Height() + dy); }

  void SetHighColor(rgb_color color) { fHighColor = color; }
  void SetHighColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) { SetHighColor(make_color(r, g, b, a)); }
  [[nodiscard]] rgb_color HighColor() const { return fHighColor; }
  void SetLowColor(rgb_color color) { fLowColor = color; }
  void SetLowColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) { SetLowColor(make_color(r, g, b, a)); }
  [[nodiscard]] rgb_color LowColor() const { return fLowColor; }
  // The colour the view's area is cleared to before it draws;
  // B_TRANSPARENT_COLOR leaves it as it is.
  void SetViewColor(rgb_color color) { fViewColor = color; }
  void SetViewColor(uint8 r, uint8 g, uint8 b, uint8 a = 255) { SetViewColor(make_color(r, g, b, a)); }
  [[nodiscard]] rgb_color ViewColor() const { return fViewColor; }
  void SetPenSize(float size) { fPenSize = size; }
  [[nodiscard]] float PenSize() const { return fPenSize; }

  void SetFont(const BFont* font, uint32 mask = B_FONT_ALL);
  void GetFont(BFont* font) const { *font = fFont; }
  [[nodiscard]] float StringWidth(const char* text) const { return fFont.StringWidth(text); }
  void GetFontHeight(font_height* height) const { fFont.GetHeight(height); }

  void MovePenTo(BPoint where) { fPenLocation = where; }
  [[nodiscard]] BPoint PenLocation() const { return fPenLocation; }

  void FillRect(BRect rect, const pattern& fill = B_SOLID_HIGH);
  void StrokeRect(BRect rect, const pattern& fill = B_SOLID_HIGH);
  // The ellipse inscribed in the rectangle.
  void FillEllipse(BRect rect, const pattern& fill = B_SOLID_HIGH);
  // Horizontal and vertical lines are drawn exactly; others step by pixels.
  void StrokeLine(BPoint start, BPoint end, const pattern& fill = B_SOLID_HIGH);

  // Draws text in the high colour, anti-aliased against the low colour, with
  // its baseline starting at the point; the pen moves to the text's end.
  void DrawString(const char* text, BPoint where);
  void DrawString(const char* text) { DrawString(text, fPenLocation); }

  // Draws the source rectangle of the bitmap into the destination rectangle,
  // scaled to it, converting between colour spaces. The pixels are in place
  // when the call returns.
  void DrawBitmap(const BBitmap* bitmap, BRect source, BRect destination);
  void DrawBitmap(const BBitmap* bitmap, BRect destination);
  void DrawBitmap(const BBitmap* bitmap, BPoint where);
  void DrawBitmap(const BBitmap* bitmap);
  // The same; the drawing is complete at the latest when Sync returns.
  void DrawBitmapAsync(const BBitmap* bitmap, BRect source, BRect destination);
  void DrawBitmapAsync(const BBitmap* bitmap, BRect destination);
  void DrawBitmapAsync(const BBitmap* bitmap, BPoint where);

  // Returns when all earlier drawing is done: it is in the window's backing
  // store, and reaches the screen with the window's next present (at once,
  // or at the next tick of the screen's refresh; see DisplayWindow).
  void Sync();
  void Flush() { Sync(); }

  // Asks for the view, or part of it, to be drawn again by its Draw hook.
  void Invalidate();
  void Invalidate(BRect rect);

  [[nodiscard]] BPoint ConvertToParent(BPoint point) const { return point + fFrame.LeftTop() - fOrigin; }
  // To and from the coordinates of the window or bitmap.
  [[nodiscard]] BPoint ConvertToTarget(BPoint point) const;
  [[nodiscard]] BPoint ConvertFromTarget(BPoint point) const;

  virtual void AttachedToWindow() {}
  virtual void DetachedFromWindow() {}
  virtual void Draw(BRect updateRect) {}
  virtual void MouseDown(BPoint where) {}
  virtual void MouseUp(BPoint where) {}
  virtual void MouseMoved(BPoint where, uint32 transit) {}
  virtual void KeyDown(const char* bytes, int32 numBytes) {}
  virtual void FrameResized(float width, float height) {}
  virtual void GetPreferredSize(float* width, float* height);
  virtual void MakeFocus(bool focus = true);
  [[nodiscard]] bool IsFocus() const;

  // For the window and the bitmap: attaching to a target and the drawing pass.
  void AttachTo(DrawingTarget* target, bool isTop = false);
  void DetachFromTarget();
  void DrawTree(const render::HalfOpenBox& area);
  [[nodiscard]] BView* ViewAt(BPoint targetPoint);

 protected:
  // The stored value of a colour in the target's colour space.
  [[nodiscard]] uint32 StoredValue(rgb_color color) const;
  [[nodiscard]] render::Ink InkFor(const pattern& fill) const;
  // The pixels of a local rectangle, in target coordinates, and the visible area.
  [[nodiscard]] render::HalfOpenBox TargetBox(BRect local) const;
  [[nodiscard]] render::HalfOpenBox VisibleBox() const;
  // The visible box, less what the target's current update leaves out.
  [[nodiscard]] render::HalfOpenBox DrawingClip() const;
  void DidDraw(const render::HalfOpenBox& box);
  // After a fill of the box with the ink: a solid fill is told as one, so
  // that a display can draw it without its pixels.
  void DidFill(const render::HalfOpenBox& box, const render::Ink& ink);
  // Fills the box within the clip, unless the target holds the ink's value there already.
  void FillUnlessHeld(const render::HalfOpenBox& box, const render::HalfOpenBox& clip, const render::Ink& ink);

 private:
  void ParentResized(float dx, float dy);

  BRect fFrame;
  BPoint fOrigin;
  std::string fName;
  uint32 fResizingMode;
  uint32 fFlags;
  BView* fParent = nullptr;
  std::vector<BView*> fChildren;
  DrawingTarget* fTarget = nullptr;
  bool fIsTop = false;

  rgb_color fHighColor = {0, 0, 0, 255};
  rgb_color fLowColor = {255, 255, 255, 255};
  rgb_color fViewColor = {255, 255, 255, 255};
  float fPenSize = 1.0f;
  BPoint fPenLocation;
  BFont fFont = *be_plain_font;
};
