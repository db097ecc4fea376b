/*
 * Keeps a tree of views and draws it into a DrawingTarget that the whole attached tree shares.
 * AddChild links a view and AttachTo hands the target down; from then on changes call Invalidate,
 * which reports boxes to the target, and DrawTree repaints an area from parent to child. Drawing
 * methods take local coordinates, shift them with ConvertToTarget, clip to DrawingClip and report
 * what they touched through DidDraw or DidFill. Without a target nothing is painted. A parent owns
 * its children and deletes them with itself.
 */
#include "View.h"

#include "Bitmap.h"
#include "PixelFormat.h"
#include "Window.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

using render::HalfOpenBox;

BView::BView(BRect frame, const char* name, uint32 resizingMode, uint32 flags)
    : fFrame(frame), fName(name != nullptr ? name : ""), fResizingMode(resizingMode), fFlags(flags) {}

BView::~BView() {
  // RemoveChild also detaches this view from the target, so the next line acts only for a view
  // that has a parent no longer or never had one.
  if (fParent != nullptr) fParent->RemoveChild(this);
  if (fTarget != nullptr) DetachFromTarget();
  for (BView* child : fChildren) {
    // Cleared first so that the child's destructor does not call RemoveChild and change fChildren
    // while this loop walks it.
    child->fParent = nullptr;
    delete child;
  }
}

// The top view is hidden from callers: its direct children report no parent. Code here that needs
// the real chain follows fParent.
BView* BView::Parent() const { return fParent != nullptr && !fParent->fIsTop ? fParent : nullptr; }

BWindow* BView::Window() const { return fTarget != nullptr ? fTarget->TargetWindow() : nullptr; }

// Inserts the child before sibling, or at the end when sibling is null or not a child of this
// view. The order matters: later children are painted over earlier ones. A child that already has
// a parent is ignored and must be removed from it first.
void BView::AddChild(BView* child, BView* sibling) {
  if (child == nullptr || child->fParent != nullptr) return;
  // A view added under itself, or under one of its own children, would
  // make the tree a ring that drawing, finding and deleting never leave.
  for (const BView* above = this; above != nullptr; above = above->fParent) {
    if (above == child) return;
  }
  auto where = std::find(fChildren.begin(), fChildren.end(), sibling);
  fChildren.insert(sibling != nullptr ? where : fChildren.end(), child);
  child->fParent = this;
  // Attached after fParent is set, because AttachTo invalidates the child and VisibleBox clips it
  // through its parent.
  if (fTarget != nullptr) child->AttachTo(fTarget);
}

// Unlinks the child without deleting it, so ownership passes back to the caller.
bool BView::RemoveChild(BView* child) {
  auto found = std::find(fChildren.begin(), fChildren.end(), child);
  if (child == nullptr || found == fChildren.end()) return false;
  // Must come before the unlinking: VisibleBox needs the parent link to find the area the child
  // leaves behind.
  if (fTarget != nullptr) fTarget->InvalidateBox(child->VisibleBox());
  fChildren.erase(found);
  child->fParent = nullptr;
  if (child->fTarget != nullptr) child->DetachFromTarget();
  return true;
}

bool BView::RemoveSelf() { return fParent != nullptr && fParent->RemoveChild(this); }

BView* BView::ChildAt(int32 index) const {
  return index >= 0 && index < CountChildren() ? fChildren[size_t(index)] : nullptr;
}

// Searches depth first, a child before its own descendants, and returns the first match. The view
// itself is not considered.
BView* BView::FindView(const char* name) const {
  if (name == nullptr) return nullptr;
  for (BView* child : fChildren) {
    if (child->fName == name) return child;
    if (BView* found = child->FindView(name)) return found;
  }
  return nullptr;
}

void BView::MoveTo(float x, float y) {
  // The old place is invalidated before the frame changes and the new one after, so both are
  // repainted.
  if (fTarget != nullptr) fTarget->InvalidateBox(VisibleBox());
  fFrame.OffsetTo(x, y);
  Invalidate();
}

void BView::ResizeTo(float width, float height) {
  const float dx = width - fFrame.Width(), dy = height - fFrame.Height();
  if (dx == 0 && dy == 0) return;
  if (fTarget != nullptr) fTarget->InvalidateBox(VisibleBox());
  fFrame.right = fFrame.left + width;
  fFrame.bottom = fFrame.top + height;
  // Children receive the change in size, not the new size: going from a width of 100 to 120 passes
  // 20.
  for (BView* child : fChildren) child->ParentResized(dx, dy);
  if (fFlags & B_FRAME_EVENTS) FrameResized(width, height);
  Invalidate();
}

// Each edge follows its own four bits of the resizing mode: top in bits 12 to 15, left in 8 to 11,
// bottom in 4 to 7, right in 0 to 3. When the parent widens by 20, a child from 10 to 50 whose
// left and right both follow the right edge moves to 30 to 70; if only its right edge follows, it
// stretches to 10 to 70.
void BView::ParentResized(float dx, float dy) {
  auto follow = [](uint32 rule, float near, float delta) -> float {
    switch (rule) {
      case _VIEW_RIGHT_:
      case _VIEW_BOTTOM_: return near + delta;
      case _VIEW_CENTER_: return near + delta / 2;
      default: return near;
    }
  };
  const uint32 mode = fResizingMode;
  const BRect was = fFrame;
  const float left = follow((mode >> 8) & 15, was.left, dx), right = follow(mode & 15, was.right, dx);
  const float top = follow((mode >> 12) & 15, was.top, dy), bottom = follow((mode >> 4) & 15, was.bottom, dy);
  if (left != was.left || top != was.top) MoveTo(left, top);
  // MoveTo keeps the size, so the stretch is left to ResizeTo, which returns early if the size is
  // unchanged and otherwise passes the change on to this view's children.
  ResizeTo(right - left, bottom - top);
}

void BView::GetPreferredSize(float* width, float* height) {
  if (width != nullptr) *width = fFrame.Width();
  if (height != nullptr) *height = fFrame.Height();
}

void BView::MakeFocus(bool focus) {
  BWindow* window = Window();
  if (window == nullptr) return;
  if (focus) {
    window->SetFocusView(this);
  } else if (IsFocus()) {
    window->SetFocusView(nullptr);
  }
}

bool BView::IsFocus() const {
  BWindow* window = Window();
  return window != nullptr && window->CurrentFocus() == this;
}

// Starts with this view and climbs to the root, shifting the point into each parent's coordinates
// in turn.
BPoint BView::ConvertToTarget(BPoint point) const {
  for (const BView* view = this; view != nullptr; view = view->fParent) point = view->ConvertToParent(point);
  return point;
}

void BView::ScrollTo(BPoint origin) {
  fOrigin = origin;
  Invalidate();
}

// Relies on the conversion being a plain shift: if the local origin lands at (30, 40), the target
// point (35, 42) is the local point (5, 2).
BPoint BView::ConvertFromTarget(BPoint point) const { return point - ConvertToTarget(BPoint(0, 0)); }

HalfOpenBox BView::TargetBox(BRect local) const {
  const BPoint origin = ConvertToTarget(BPoint(0, 0));
  return HalfOpenBox::FromRect(local.OffsetByCopy(origin.x, origin.y));
}

// Clipped by each ancestor up to the root and there by the surface, so a view never shows outside
// its parent. Empty when there is no target.
HalfOpenBox BView::VisibleBox() const {
  if (fTarget == nullptr) return {};
  const HalfOpenBox own = TargetBox(Bounds());
  return fParent != nullptr ? own.Intersection(fParent->VisibleBox()) : own.Intersection(fTarget->TargetSurface().Box());
}

// What the view may paint now: its visible part, narrowed to the target's current update clip.
HalfOpenBox BView::DrawingClip() const {
  return fTarget != nullptr ? VisibleBox().Intersection(fTarget->UpdateClip()) : HalfOpenBox{};
}

uint32 BView::StoredValue(rgb_color color) const {
  return fTarget != nullptr ? render::PackColor(fTarget->TargetSurface().space, color) : 0;
}

render::Ink BView::InkFor(const pattern& fill) const { return {StoredValue(fHighColor), StoredValue(fLowColor), fill}; }

void BView::DidDraw(const HalfOpenBox& box) {
  if (fTarget != nullptr && !box.IsEmpty()) fTarget->DidDraw(box);
}

// For a solid ink the target is told the stored value as well, the same value FillUnlessHeld later
// asks Holds about. A patterned ink has no single value and is reported as plain drawing.
void BView::DidFill(const HalfOpenBox& box, const render::Ink& ink) {
  if (fTarget == nullptr || box.IsEmpty()) return;
  if (const std::optional<uint32> value = render::SolidValue(ink)) {
    fTarget->DidFill(box, *value);
  } else {
    fTarget->DidDraw(box);
  }
}

void BView::FillRect(BRect rect, const pattern& fill) {
  if (fTarget == nullptr) return;
  const HalfOpenBox box = TargetBox(rect), clip = DrawingClip();
  const render::Ink ink = InkFor(fill);
  FillUnlessHeld(box, clip, ink);
  DidFill(box.Intersection(clip), ink);
}

// Skips writing pixels when the target says the clipped box already holds this solid value.
// Callers must have a target, and must report the fill with DidFill afterwards.
void BView::FillUnlessHeld(const HalfOpenBox& box, const HalfOpenBox& clip, const render::Ink& ink) {
  const std::optional<uint32> value = render::SolidValue(ink);
  if (!value) {
    render::FillBox(fTarget->TargetSurface(), box, clip, ink);
  } else if (!fTarget->Holds(box.Intersection(clip), *value)) {
    render::FillSolidBox(fTarget->TargetSurface(), box, clip, *value);
  }
}

// Four fills one pixel thick; the corners are covered twice with the same ink.
void BView::StrokeRect(BRect rect, const pattern& fill) {
  if (!rect.IsValid()) return;
  FillRect(BRect(rect.left, rect.top, rect.right, rect.top), fill);
  FillRect(BRect(rect.left, rect.bottom, rect.right, rect.bottom), fill);
  FillRect(BRect(rect.left, rect.top, rect.left, rect.bottom), fill);
  FillRect(BRect(rect.right, rect.top, rect.right, rect.bottom), fill);
}

void BView::FillEllipse(BRect rect, const pattern& fill) {
  if (fTarget == nullptr) return;
  const HalfOpenBox box = TargetBox(rect), clip = DrawingClip();
  render::FillEllipse(fTarget->TargetSurface(), box, clip, InkFor(fill));
  // Reports the whole clipped box, although the ellipse leaves its corners untouched.
  DidDraw(box.Intersection(clip));
}

void BView::StrokeLine(BPoint start, BPoint end, const pattern& fill) {
  // Level and upright lines become a single fill, with the ends sorted because they may come in
  // either order. This also guarantees that both differences are nonzero in the divisions below.
  if (start.x == end.x || start.y == end.y) {
    FillRect(BRect(std::min(start.x, end.x), std::min(start.y, end.y), std::max(start.x, end.x),
                   std::max(start.y, end.y)),
             fill);
    return;
  }
  // One step per pixel along the longer axis leaves no gaps: from (0, 0) to (10, 4) there are 10
  // steps, and step 5 lands on (5, 2).
  const float steps = std::ceil(std::max(std::fabs(end.x - start.x), std::fabs(end.y - start.y)));
  if (!std::isfinite(steps)) return;  // a slanted line to infinity has no steps to take
  // Only the steps that land where the view may draw (and a pixel around it) are walked, so that a
  // line of any length costs what it covers, and the walk is bounded by that box whatever the rounding.
  const HalfOpenBox clip = DrawingClip();
  if (clip.IsEmpty()) return;
  const BPoint origin = ConvertFromTarget(BPoint(0, 0));
  const BRect bounds = clip.ToRect().OffsetByCopy(origin.x, origin.y);
  double first = 0, last = steps;
  // Narrows first and last to the steps whose coordinate lies within low and high, widened by a
  // pixel. For a line from 0 to 100 in 100 steps and bounds of 20 to 30, it keeps steps 19 to 31.
  // A line that runs backwards yields the two ends reversed, hence the swap.
  const auto keepSteps = [&](double from, double to, double low, double high) {
    double a = (low - 1 - from) / (to - from) * steps, b = (high + 1 - from) / (to - from) * steps;
    if (a > b) std::swap(a, b);
    first = std::max(first, std::ceil(a));
    last = std::min(last, std::floor(b));
  };
  keepSteps(start.x, end.x, bounds.left, bounds.right);
  keepSteps(start.y, end.y, bounds.top, bounds.bottom);
  if (!(first <= last)) return;
  const double most = std::max(bounds.Width(), bounds.Height()) + 3;
  const auto count = int64_t(std::min(last - first, most));
  for (int64_t k = 0; k <= count; ++k) {
    const float i = float(first + double(k));
    const float x = std::round(start.x + (end.x - start.x) * i / steps);
    const float y = std::round(start.y + (end.y - start.y) * i / steps);
    FillRect(BRect(x, y, x, y), fill);
  }
}

void BView::SetFont(const BFont* font, uint32 mask) {
  if (font == nullptr) return;
  fFont.Assign(*font, mask);
  Invalidate();
}

void BView::DrawString(const char* text, BPoint where) {
  if (text == nullptr) return;
  // The pen moves past the text even when there is no target to draw into.
  fPenLocation = where + BPoint(fFont.StringWidth(text), 0);
  if (fTarget == nullptr) return;
  const BPoint at = ConvertToTarget(where);
  const HalfOpenBox drawn = render::DrawString(fTarget->TargetSurface(), DrawingClip(), fFont.RenderFace(),
                                               fFont.Size(), text, at.x, at.y, fHighColor, fLowColor);
  DidDraw(drawn);
}

void BView::DrawBitmap(const BBitmap* bitmap, BRect source, BRect destination) {
  if (fTarget == nullptr || bitmap == nullptr || !bitmap->IsValid()) return;
  const BRect bounds = bitmap->Bounds();
  // The source is given in the bitmap's own coordinates, while its pixels count from zero: with
  // bounds starting at (10, 10), a source corner of (12, 15) becomes (2, 5).
  const HalfOpenBox from = HalfOpenBox::FromRect(source.OffsetByCopy(-bounds.left, -bounds.top));
  const HalfOpenBox to = TargetBox(destination), clip = DrawingClip();
  // The destination goes in whole, with the clip beside it, so that clipping does not change which
  // source pixel belongs to which place.
  render::CopyPixels(fTarget->TargetSurface(), to, clip, bitmap->Pixels(), from);
  DidDraw(to.Intersection(clip));
}

void BView::DrawBitmap(const BBitmap* bitmap, BRect destination) {
  if (bitmap != nullptr) DrawBitmap(bitmap, bitmap->Bounds(), destination);
}

void BView::DrawBitmap(const BBitmap* bitmap, BPoint where) {
  if (bitmap != nullptr) DrawBitmap(bitmap, bitmap->Bounds(), bitmap->Bounds().OffsetToCopy(where.x, where.y));
}

void BView::DrawBitmap(const BBitmap* bitmap) { DrawBitmap(bitmap, B_ORIGIN); }

// Drawing is synchronous underneath, so the asynchronous forms are complete
// at once; the promise callers rely on is only that Sync waits for them.
void BView::DrawBitmapAsync(const BBitmap* bitmap, BRect source, BRect destination) {
  DrawBitmap(bitmap, source, destination);
}
void BView::DrawBitmapAsync(const BBitmap* bitmap, BRect destination) { DrawBitmap(bitmap, destination); }
void BView::DrawBitmapAsync(const BBitmap* bitmap, BPoint where) { DrawBitmap(bitmap, where); }

void BView::Sync() {
  if (fTarget != nullptr) fTarget->Synchronize();
}

void BView::Invalidate() { Invalidate(Bounds()); }

void BView::Invalidate(BRect rect) {
  // Parts hidden by an ancestor or off the surface are cut away, so only pixels that can show are
  // marked for repainting.
  if (fTarget != nullptr) fTarget->InvalidateBox(TargetBox(rect).Intersection(VisibleBox()));
}

// The target is stored before AttachedToWindow runs, so the hook can already reach the window,
// resize or invalidate. The hook runs for a parent before its existing children are attached, and
// is skipped for the top view.
void BView::AttachTo(DrawingTarget* target, bool isTop) {
  fTarget = target;
  fIsTop = isTop;
  if (!isTop && target->TargetWindow() != nullptr) AttachedToWindow();
  for (BView* child : fChildren) child->AttachTo(target);
  Invalidate();
}

// Runs in the reverse order of attaching: children first, then the hook while Window() still
// answers, then the window forgets the view. The target is cleared last because Window() depends
// on it.
void BView::DetachFromTarget() {
  for (BView* child : fChildren) child->DetachFromTarget();
  if (BWindow* window = Window()) {
    if (!fIsTop) DetachedFromWindow();
    window->ForgetView(this);
  }
  fTarget = nullptr;
}

void BView::DrawTree(const HalfOpenBox& area) {
  // Only the part in the area is redrawn: a parent that repaints all of
  // itself would wipe out the siblings that lie outside the area.
  const HalfOpenBox redrawn = VisibleBox().Intersection(area);
  // Children are clipped to this view, so when nothing of it needs redrawing the whole branch can
  // be skipped.
  if (redrawn.IsEmpty()) return;
  // A transparent view colour paints no background and leaves the parent's pixels in place.
  if (!(fViewColor == B_TRANSPARENT_COLOR)) {
    const render::Ink ink = {StoredValue(fViewColor), 0, B_SOLID_HIGH};
    FillUnlessHeld(redrawn, redrawn, ink);
    DidFill(redrawn, ink);
  }
  if (fFlags & B_WILL_DRAW) {
    const BPoint origin = ConvertToTarget(BPoint(0, 0));
    // Draw receives the redrawn part in the view's own coordinates, so the origin's target
    // position is subtracted.
    Draw(redrawn.ToRect().OffsetByCopy(-origin.x, -origin.y));
  }
  // Children are painted last, over their parent. They get the same area, since each narrows it to
  // its own visible box.
  for (BView* child : fChildren) child->DrawTree(area);
}

// Finds the deepest view under a point. Flooring gives the pixel that holds it: in a box from 0 to
// 10, 9.7 is in column 9 and inside, while 10 is outside.
BView* BView::ViewAt(BPoint targetPoint) {
  const HalfOpenBox visible = VisibleBox();
  // Compared unconverted: a point far off (or at no place) is in no view.
  const double x = std::floor(double(targetPoint.x)), y = std::floor(double(targetPoint.y));
  if (!(x >= visible.left && x < visible.right && y >= visible.top && y < visible.bottom)) return nullptr;
  // Walks backwards because the last child is painted on top and should be found first.
  for (auto child = fChildren.rbegin(); child != fChildren.rend(); ++child) {
    if (BView* found = (*child)->ViewAt(targetPoint)) return found;
  }
  return this;
}
