#include "View.h"

#include "AnyCoordinate.h"
#include "Bitmap.h"
#include "Font.h"
#include "Screen.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <random>
#include <vector>

namespace {

using render::HalfOpenBox;
using testing_support::kDrawnSpaces;
using testing_support::PixelAt;

constexpr rgb_color kBackground = {0, 0, 0, 0};
constexpr rgb_color kRed = {255, 0, 0, 255};

// A bitmap with one view covering it, as the saver's scratch bitmaps have.
struct Canvas {
  explicit Canvas(color_space space, float size = 7)
      : bitmap(BRect(0, 0, size, size), space, true), view(new BView(bitmap.Bounds(), "canvas", 0, 0)) {
    bitmap.AddChild(view);
  }
  BBitmap bitmap;
  BView* view;
};

TEST(ViewTest, StoredValuesOfBackgroundAndTransparent) {
  BScreen screen;
  for (const color_space space : kDrawnSpaces) {
    Canvas canvas(space);
    canvas.view->SetHighColor(kBackground);
    canvas.view->FillRect(canvas.view->Bounds());
    const uint32 background = PixelAt(canvas.bitmap, 3, 3);
    if (space == B_RGB32) {
      EXPECT_EQ(background, 0u);
    }
    if (space == B_CMAP8) {
      EXPECT_EQ(background, screen.IndexForColor(0, 0, 0, 0));
    }
    canvas.view->SetHighColor(B_TRANSPARENT_32_BIT);
    canvas.view->FillRect(canvas.view->Bounds());
    EXPECT_NE(PixelAt(canvas.bitmap, 3, 3), background) << "space " << space;
  }
  EXPECT_EQ(screen.IndexForColor(0, 0, 0, 0), 0);
  EXPECT_EQ(screen.IndexForColor(B_TRANSPARENT_32_BIT), B_TRANSPARENT_MAGIC_CMAP8);
}

TEST(ViewTest, DrawBitmapConvertsBetweenSpaces) {
  struct Case {
    color_space space;
    uint32 red;
  };
  for (const Case& c : {Case{B_CMAP8, 180}, Case{B_RGB15, 0x7c00}, Case{B_RGB16, 0xf800}, Case{B_RGB32, 0xffff0000}}) {
    Canvas source(B_RGB32);
    source.view->SetHighColor(kRed);
    source.view->FillRect(source.view->Bounds());
    Canvas target(c.space);
    target.view->DrawBitmap(&source.bitmap, source.bitmap.Bounds(), target.view->Bounds());
    EXPECT_EQ(PixelAt(target.bitmap, 0, 0), c.red) << "space " << c.space;
    EXPECT_EQ(PixelAt(target.bitmap, 7, 7), c.red) << "space " << c.space;

    // And back: the colour comes through every space as red.
    Canvas back(B_RGB32);
    back.view->DrawBitmap(&target.bitmap);
    EXPECT_EQ(PixelAt(back.bitmap, 4, 4) & 0xffffff, 0xff0000u) << "space " << c.space;
  }
}

TEST(ViewTest, DrawBitmapIsClippedAtTheTargetsEdges) {
  for (const color_space space : kDrawnSpaces) {
    Canvas source(space, 9);
    source.view->SetHighColor(kRed);
    source.view->FillRect(source.view->Bounds());
    Canvas target(space);
    target.view->DrawBitmap(&source.bitmap, BPoint(-5, 3));
    for (int32 y = 0; y < 8; ++y)
      for (int32 x = 0; x < 8; ++x) {
        const bool covered = x <= 4 && y >= 3;
        ASSERT_EQ(PixelAt(target.bitmap, x, y) != 0, covered) << "space " << space << " at " << x << "," << y;
      }
  }
}

TEST(ViewTest, SourceRectangleAddressesTheSourcesBounds) {
  // A snapshot's bounds are the screen's frame; a source rectangle is in them.
  BBitmap source(BRect(100, 50, 109, 59), B_RGB32, true);
  auto* painter = new BView(BRect(0, 0, 9, 9), "painter", 0, 0);
  source.AddChild(painter);
  painter->SetHighColor(kRed);
  painter->FillRect(BRect(2, 2, 2, 2));  // the pixel at (102, 52) in bounds' terms
  Canvas target(B_RGB32, 1);
  target.view->DrawBitmap(&source, BRect(101, 51, 102, 52), BRect(0, 0, 1, 1));
  EXPECT_EQ(PixelAt(target.bitmap, 1, 1), 0xffff0000u);
  EXPECT_EQ(PixelAt(target.bitmap, 0, 0), 0u);
}

TEST(ViewTest, DrawBitmapScalesToTheDestination) {
  Canvas source(B_RGB32, 1);
  source.view->SetHighColor(kRed);
  source.view->FillRect(BRect(1, 0, 1, 1));  // right column red
  Canvas target(B_RGB32, 3);
  target.view->DrawBitmap(&source.bitmap, source.bitmap.Bounds(), BRect(0, 0, 3, 3));
  for (int32 y = 0; y < 4; ++y)
    for (int32 x = 0; x < 4; ++x) EXPECT_EQ(PixelAt(target.bitmap, x, y) != 0, x >= 2) << x << "," << y;
}

TEST(ViewTest, DrawingIsClippedToTheViewAndItsParents) {
  BBitmap bitmap(BRect(0, 0, 15, 15), B_CMAP8, true);
  auto* outer = new BView(BRect(2, 2, 9, 9), "outer", 0, 0);
  auto* inner = new BView(BRect(4, 4, 20, 20), "inner", 0, 0);  // reaches past its parent
  bitmap.AddChild(outer);
  outer->AddChild(inner);
  EXPECT_EQ(inner->Parent(), outer);
  EXPECT_EQ(outer->Parent(), nullptr);
  inner->SetHighColor(kRed);
  inner->FillRect(BRect(-100, -100, 100, 100));
  for (int32 y = 0; y < 16; ++y)
    for (int32 x = 0; x < 16; ++x) {
      const bool inside = x >= 6 && x <= 9 && y >= 6 && y <= 9;
      ASSERT_EQ(PixelAt(bitmap, x, y) != 0, inside) << x << "," << y;
    }
}

// Slanted lines step pixel by pixel, and only over what the view can show:
// a line millions of pixels long, or to infinity, is drawn where it crosses
// the view, and no slower for its length.
TEST(ViewTest, SlantedLinesAreSteppedOnlyWhereTheViewShowsThem) {
  struct Point {
    int32 x, y;
    bool operator==(const Point&) const = default;
  };
  struct Case {
    const char* name;
    BPoint start, end;
    std::vector<Point> drawn;  // in the view's coordinates
  };
  const float kFar = 3e7f;  // more steps than a float counts in ones
  const float kInfinity = std::numeric_limits<float>::infinity();
  const std::vector<Case> cases = {
      {"corner to corner", BPoint(0, 0), BPoint(7, 7), {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}},
      {"the other way", BPoint(7, 0), BPoint(0, 7), {{7, 0}, {6, 1}, {5, 2}, {4, 3}, {3, 4}, {2, 5}, {1, 6}, {0, 7}}},
      {"far past the view", BPoint(0, 0), BPoint(kFar, kFar),
       {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}}},
      {"through it from outside", BPoint(-8, -16), BPoint(16, 32),
       {{0, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}, {3, 5}, {3, 6}, {4, 7}}},
      {"beside it", BPoint(20, 0), BPoint(40, 20), {}},
      {"to infinity", BPoint(0, 0), BPoint(kInfinity, kInfinity), {}},
  };
  for (const Case& c : cases) {
    // The view sits inside a larger bitmap, so that what it may not draw on shows too.
    BBitmap bitmap(BRect(0, 0, 15, 15), B_RGB32, true);
    auto* view = new BView(BRect(4, 4, 11, 11), "lines", 0, 0);
    bitmap.AddChild(view);
    view->SetHighColor(kRed);
    view->StrokeLine(c.start, c.end);
    for (int32 y = 0; y < 16; ++y)
      for (int32 x = 0; x < 16; ++x) {
        const bool expected = std::find(c.drawn.begin(), c.drawn.end(), Point{x - 4, y - 4}) != c.drawn.end();
        ASSERT_EQ(PixelAt(bitmap, x, y) != 0, expected) << c.name << ", at " << x - 4 << "," << y - 4;
      }
  }
}

// Shapes far larger than any screen are drawn where they cross the view.
TEST(ViewTest, ShapesOfAnySizeAreDrawnWhereTheyCrossTheView) {
  struct Case {
    const char* name;
    BRect rect;
    bool ellipse;
    bool covers;  // the whole view, or none of it
  };
  const float kHuge = 1e30f, kInfinity = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {"a huge rectangle", BRect(-kHuge, -kHuge, kHuge, kHuge), false, true},
      {"an infinite rectangle", BRect(-kInfinity, -kInfinity, kInfinity, kInfinity), false, true},
      {"a huge ellipse around the view", BRect(-kHuge, -kHuge, kHuge, kHuge), true, true},
      {"an ellipse of the widest box", BRect(-kInfinity, -kInfinity, kInfinity, kInfinity), true, true},
      {"a huge ellipse whose corner is the view", BRect(0, 0, kHuge, kHuge), true, false},
  };
  for (const Case& c : cases) {
    BBitmap bitmap(BRect(0, 0, 15, 15), B_RGB32, true);
    auto* view = new BView(BRect(4, 4, 11, 11), "shapes", 0, 0);
    bitmap.AddChild(view);
    view->SetHighColor(kRed);
    if (c.ellipse) {
      view->FillEllipse(c.rect);
    } else {
      view->FillRect(c.rect);
    }
    for (int32 y = 0; y < 16; ++y)
      for (int32 x = 0; x < 16; ++x) {
        const bool inView = x >= 4 && x <= 11 && y >= 4 && y <= 11;
        ASSERT_EQ(PixelAt(bitmap, x, y) != 0, inView && c.covers) << c.name << ", at " << x << "," << y;
      }
  }
}

// Coordinates of every kind (ends of float, infinities, NaN, past the box
// limits, halves) in frames, rectangles and points: whatever is drawn lands
// inside the view's frame, and nothing overflows on the way.
TEST(ViewTest, DrawingWithAnyCoordinatesStaysInsideTheView) {
  testing_support::AnyCoordinate any(3);
  // Scrolling is kept to where a float still holds whole pixels.
  const float scrolls[] = {0, 1, -1, 3.5f, -100, 1e6f, -1e6f};
  std::mt19937 random(3);
  const auto scroll = [&] { return scrolls[std::uniform_int_distribution<size_t>(0, std::size(scrolls) - 1)(random)]; };
  BBitmap source(BRect(0, 0, 9, 9), B_RGB32, true);
  auto* sourceView = new BView(source.Bounds(), "source", 0, 0);
  source.AddChild(sourceView);
  sourceView->SetHighColor(kRed);
  sourceView->FillRect(sourceView->Bounds());
  for (int round = 0; round < 4000; ++round) {
    const color_space space = round % 2 == 0 ? B_RGB32 : B_CMAP8;
    BBitmap bitmap(BRect(0, 0, 15, 15), space, true);
    // A frame of whole pixels inside the bitmap, or one of any coordinates.
    const BRect frame = round % 3 == 0 ? BRect(any(), any(), any(), any()) : BRect(4, 3, 11, 12);
    auto* view = new BView(frame, "any", 0, 0);
    bitmap.AddChild(view);
    if (round % 5 == 0) view->ScrollTo(BPoint(scroll(), scroll()));
    view->SetHighColor(kRed);
    view->SetLowColor(kRed);
    const BRect rect(any(), any(), any(), any());
    const char* shape = "";
    switch (round % 7) {
      case 0:
        shape = "FillRect";
        view->FillRect(rect);
        break;
      case 1:
        shape = "StrokeRect";
        view->StrokeRect(rect);
        break;
      case 2:
        shape = "FillEllipse";
        view->FillEllipse(rect);
        break;
      case 3:
        shape = "StrokeLine";
        view->StrokeLine(BPoint(any(), any()), BPoint(any(), any()));
        break;
      case 4:
        shape = "DrawBitmap";
        view->DrawBitmap(&source, BRect(any(), any(), any(), any()), rect);
        break;
      case 5:
        shape = "DrawBitmap at";
        view->DrawBitmap(&source, BPoint(any(), any()));
        break;
      case 6: {
        shape = "DrawString";
        BFont font;
        font.SetSize(any());
        view->SetFont(&font);
        view->DrawString("Zulp", BPoint(any(), any()));
        break;
      }
    }
    const HalfOpenBox inside = HalfOpenBox::FromRect(view->Frame());
    for (int32 y = 0; y < 16; ++y)
      for (int32 x = 0; x < 16; ++x) {
        if (inside.Contains(x, y)) continue;
        ASSERT_EQ(PixelAt(bitmap, x, y), 0u) << shape << " in round " << round << ", outside the view at " << x << ","
                                             << y;
      }
  }
}

TEST(ViewTest, ChildrenKeepTheirOrderAndCanLeave) {
  BView parent(BRect(0, 0, 99, 99), "parent", 0, 0);
  auto* a = new BView(BRect(0, 0, 9, 9), "a", 0, 0);
  auto* b = new BView(BRect(0, 0, 9, 9), "b", 0, 0);
  auto* c = new BView(BRect(0, 0, 9, 9), "c", 0, 0);
  parent.AddChild(a);
  parent.AddChild(c);
  parent.AddChild(b, c);
  ASSERT_EQ(parent.CountChildren(), 3);
  EXPECT_STREQ(parent.ChildAt(1)->Name(), "b");
  EXPECT_EQ(parent.FindView("c"), c);
  EXPECT_TRUE(b->RemoveSelf());
  EXPECT_EQ(parent.CountChildren(), 2);
  EXPECT_EQ(b->Parent(), nullptr);
  EXPECT_FALSE(b->RemoveSelf()) << "a view with no parent";
  EXPECT_FALSE(parent.RemoveChild(b)) << "a view that is not a child";
  delete b;

  // A view with a parent stays where it is until it leaves it.
  BView other(BRect(0, 0, 99, 99), "other", 0, 0);
  other.AddChild(a);
  EXPECT_EQ(other.CountChildren(), 0);
  EXPECT_EQ(a->Parent(), &parent);

  // Finding looks through the whole tree below, depth first.
  auto* grandchild = new BView(BRect(0, 0, 4, 4), "grandchild", 0, 0);
  c->AddChild(grandchild);
  EXPECT_EQ(parent.FindView("grandchild"), grandchild);
  EXPECT_EQ(parent.FindView(nullptr), nullptr);
}

// A point finds the topmost view under it; one outside them all, far off
// or at no place, finds none.
TEST(ViewTest, APointFindsTheTopmostViewUnderIt) {
  const float infinity = std::numeric_limits<float>::infinity();
  BBitmap bitmap(BRect(0, 0, 99, 99), B_RGB32, true);
  auto* outer = new BView(BRect(10, 10, 59, 59), "outer", 0, 0);
  auto* inner = new BView(BRect(5, 5, 14, 14), "inner", 0, 0);  // 15 to 24 in the bitmap
  bitmap.AddChild(outer);
  outer->AddChild(inner);
  struct Case {
    BPoint where;
    BView* found;
  };
  const Case cases[] = {
      {BPoint(20, 20), inner},      {BPoint(24.9f, 15), inner},       {BPoint(25, 20), outer},
      {BPoint(10, 59.5f), outer},   {BPoint(60, 20), nullptr},        {BPoint(9.9f, 20), nullptr},
      {BPoint(1e30f, 20), nullptr}, {BPoint(20, -3e9f), nullptr},     {BPoint(-infinity, 20), nullptr},
      {BPoint(20, infinity), nullptr}, {BPoint(std::nanf(""), 20), nullptr},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(outer->ViewAt(c.where), c.found) << c.where.x << "," << c.where.y;
  }

  // Of siblings that overlap, the one added last lies on top.
  auto* below = new BView(BRect(30, 30, 44, 44), "below", 0, 0);
  auto* above = new BView(BRect(35, 35, 49, 49), "above", 0, 0);
  outer->AddChild(below);
  outer->AddChild(above);
  EXPECT_EQ(outer->ViewAt(BPoint(50, 50)), above) << "where both lie";
  EXPECT_EQ(outer->ViewAt(BPoint(42, 42)), below) << "where only the lower lies";
}

// A view cannot be added under itself or under its own children: the tree
// stays a tree, and finding and deleting in it end.
TEST(ViewTest, AViewIsNotAddedUnderItselfOrItsChildren) {
  auto* top = new BView(BRect(0, 0, 99, 99), "top", 0, 0);
  auto* middle = new BView(BRect(0, 0, 49, 49), "middle", 0, 0);
  auto* bottom = new BView(BRect(0, 0, 9, 9), "bottom", 0, 0);
  top->AddChild(middle);
  middle->AddChild(bottom);
  top->AddChild(top);
  bottom->AddChild(top);
  middle->AddChild(top);
  EXPECT_EQ(top->Parent(), nullptr);
  EXPECT_EQ(top->CountChildren(), 1);
  EXPECT_EQ(middle->CountChildren(), 1);
  EXPECT_EQ(bottom->CountChildren(), 0);
  EXPECT_EQ(top->FindView("nothing such"), nullptr);
  delete top;
}

TEST(ViewTest, ResizingFollowsTheChildrensRules) {
  BView parent(BRect(0, 0, 99, 99), "parent", 0, 0);
  auto* all = new BView(BRect(10, 10, 89, 89), "all", B_FOLLOW_ALL, 0);
  auto* leftTop = new BView(BRect(10, 10, 19, 19), "left top", B_FOLLOW_LEFT | B_FOLLOW_TOP, 0);
  auto* right = new BView(BRect(80, 10, 89, 19), "right", B_FOLLOW_RIGHT | B_FOLLOW_TOP, 0);
  auto* centred = new BView(BRect(40, 40, 59, 59), "centred", B_FOLLOW_H_CENTER | B_FOLLOW_V_CENTER, 0);
  parent.AddChild(all);
  parent.AddChild(leftTop);
  parent.AddChild(right);
  parent.AddChild(centred);
  parent.ResizeTo(199, 149);
  EXPECT_EQ(all->Frame(), BRect(10, 10, 189, 139));
  EXPECT_EQ(leftTop->Frame(), BRect(10, 10, 19, 19));
  EXPECT_EQ(right->Frame(), BRect(180, 10, 189, 19));
  EXPECT_EQ(centred->Frame(), BRect(90, 65, 109, 84)) << "half the growth, its size kept";
  float width = 0, height = 0;
  all->GetPreferredSize(&width, &height);
  EXPECT_EQ(width, 179);
  EXPECT_EQ(height, 129);
  all->GetPreferredSize(nullptr, nullptr);
}

// A rectangle's outline is its four edges, a pixel wide; an inverted one
// draws nothing.
TEST(ViewTest, StrokeRectDrawsTheFourEdgesOnly) {
  Canvas canvas(B_RGB32, 9);
  canvas.view->SetHighColor(kRed);
  canvas.view->StrokeRect(BRect(2, 3, 7, 8));
  canvas.view->StrokeRect(BRect(5, 1, 4, 1));  // right of its left
  for (int32 y = 0; y < 10; ++y)
    for (int32 x = 0; x < 10; ++x) {
      const bool edge = ((x == 2 || x == 7) && y >= 3 && y <= 8) || ((y == 3 || y == 8) && x >= 2 && x <= 7);
      EXPECT_EQ(PixelAt(canvas.bitmap, x, y) & 0xffffff, edge ? 0xff0000u : 0u) << x << "," << y;
    }
}

// The pen ends where the string does, so that the next string follows it.
TEST(ViewTest, DrawStringLeavesThePenAtTheStringsEnd) {
  Canvas canvas(B_RGB32, 99);
  canvas.view->DrawString("Size", BPoint(10, 50));
  const float width = canvas.view->StringWidth("Size");
  ASSERT_GT(width, 0);
  EXPECT_EQ(canvas.view->PenLocation(), BPoint(10 + width, 50));
  canvas.view->DrawString("d");
  EXPECT_EQ(canvas.view->PenLocation(), BPoint(10 + width + canvas.view->StringWidth("d"), 50));
}

}  // namespace
