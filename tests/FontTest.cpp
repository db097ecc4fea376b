/*
 * Measures text in the plain and bold fonts, and draws it to see which pixels it changes. A
 * drawing test puts a view into an off-screen bitmap, draws through the view and reads the
 * bitmap's pixels back. Both uses need glyphs at a whole pixel size, and these are kept in one
 * cache with a byte budget that outlives a single test, so sizes and the order of calls must not
 * affect what is drawn.
 */
#include "Font.h"

#include "Bitmap.h"
#include "PixelFormat.h"
#include "TestSupport.h"
#include "TextEngine.h"
#include "View.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

using testing_support::PixelAt;

TEST(FontTest, FacesAreFoundAndMeasured) {
  std::string problem;
  ASSERT_EQ(render::CheckFonts(&problem), 0) << problem;
  font_height plain{}, bold{};
  be_plain_font->GetHeight(&plain);
  be_bold_font->GetHeight(&bold);
  EXPECT_GT(plain.ascent, 8);
  EXPECT_GT(plain.descent, 1);
  EXPECT_LT(plain.ascent + plain.descent, 20);
  EXPECT_GT(be_plain_font->StringWidth("Zulp 1.2"), 30);
  EXPECT_GT(be_bold_font->StringWidth("Zulp 1.2"), be_plain_font->StringWidth("Zulp 1.2")) << "bold is wider";
  EXPECT_EQ(be_plain_font->StringWidth(""), 0);
  BFont larger = *be_plain_font;
  larger.SetSize(24);
  // Twice the size should give about twice the width; the 3 allows for widths that do not scale
  // exactly.
  EXPECT_NEAR(larger.StringWidth("Small"), 2 * be_plain_font->StringWidth("Small"), 3);
}

TEST(FontTest, TextIsDrawnInEverySpaceAgainstTheLowColour) {
  const rgb_color ink = {0, 0, 0, 255}, paper = {216, 216, 216, 255};
  for (const color_space space : testing_support::kDrawnSpaces) {
    BBitmap bitmap(BRect(0, 0, 99, 29), space, true);
    auto* view = new BView(bitmap.Bounds(), "text", 0, 0);
    bitmap.AddChild(view);
    // The high colour serves twice: first as paper to fill the view, then as ink. The low colour
    // must equal the paper, since the glyphs' soft edges are mixed with it and not with the pixels
    // already there.
    view->SetHighColor(paper);
    view->FillRect(view->Bounds());
    view->SetHighColor(ink);
    view->SetLowColor(paper);
    view->DrawString("HHH", BPoint(10, 20));
    EXPECT_EQ(view->PenLocation().x, 10 + view->StringWidth("HHH"));

    // Both colours are packed as the space stores them, because the pixels are compared in stored
    // form and a coarse space rounds them.
    const uint32 full = render::PackColor(space, ink), none = render::PackColor(space, paper);
    int inked = 0, between = 0;
    for (int32 y = 0; y < 30; ++y)
      for (int32 x = 0; x < 100; ++x) {
        const uint32 pixel = PixelAt(bitmap, x, y);
        if (pixel == none) continue;
        // The baseline is at 20 and an H has nothing below it. The extra pixel on the right allows
        // for a width with a fraction.
        ASSERT_TRUE(x >= 10 && x < 10 + int32(view->StringWidth("HHH")) + 1 && y <= 20 && y > 5)
            << "space " << space << ": ink outside the text at " << x << "," << y;
        if (pixel == full) {
          ++inked;
        } else {
          ++between;
        }
      }
    EXPECT_GT(inked, 0) << "fully covered pixels take the text colour, space " << space;
    EXPECT_GT(inked + between, 60) << "three H's, space " << space;
    // With the few colours of the 8-bit map, a mixed edge may land on the same entry as the ink or
    // the paper, so none is demanded.
    if (space != B_CMAP8) {
      EXPECT_GT(between, 0) << "anti-aliased edges, space " << space;
    }
  }
}

// Text is drawn at whole pixel sizes from 1 to 512. Two sizes that round
// to different pixel sizes never share glyphs, whichever came first.
TEST(FontTest, ASizeIsDrawnAtTheNearestWholePixelSizeFromOneTo512) {
  struct Case {
    float size;
    float drawnAt;
  };
  // A half rounds up, so 12.5 gives 13. Sizes that round below 1, and NaN, give 1; those above 512
  // give 512. The limits have to be applied before any conversion to an integer, which is
  // undefined in C++ for NaN, infinity or 1e30.
  const Case cases[] = {
      {12.4f, 12}, {12.6f, 13}, {12.5f, 13}, {0.2f, 1}, {-5, 1}, {std::nanf(""), 1},
      {600, 512}, {1e30f, 512}, {std::numeric_limits<float>::infinity(), 512},
  };
  for (const Case& c : cases) {
    BFont asked = *be_plain_font, whole = *be_plain_font;
    asked.SetSize(c.size);
    whole.SetSize(c.drawnAt);
    EXPECT_EQ(asked.StringWidth("Zulp size"), whole.StringWidth("Zulp size")) << "size " << c.size;
    font_height askedHeight{}, wholeHeight{};
    asked.GetHeight(&askedHeight);
    whole.GetHeight(&wholeHeight);
    EXPECT_EQ(askedHeight.ascent, wholeHeight.ascent) << "size " << c.size;
  }
}

// Text drawn at every size in turn must not grow the glyphs kept past their
// budget, and text drawn after the cache started again is drawn as before.
TEST(FontTest, TheGlyphsKeptStayWithinTheirBudget) {
  const auto drawn = [] {
    auto bitmap = std::make_unique<BBitmap>(BRect(0, 0, 99, 29), B_RGB32, true);
    auto* view = new BView(bitmap->Bounds(), "text", 0, 0);
    bitmap->AddChild(view);
    view->SetHighColor(255, 255, 255);
    view->SetLowColor(0, 0, 0);
    view->DrawString("Zulp", BPoint(10, 20));
    return bitmap;
  };
  // Drawn before the loop, so that the picture made after it shows whether glyphs built anew match
  // the first ones.
  const std::unique_ptr<BBitmap> before = drawn();
  BFont font = *be_bold_font;
  size_t most = 0;
  for (int size = 1; size <= 512; ++size) {
    font.SetSize(float(size));
    ASSERT_GT(font.StringWidth("Zulp"), 0) << "size " << size;
    most = std::max(most, render::CachedGlyphBytes());
  }
  EXPECT_LE(most, render::kGlyphCacheBytes);
  // Without this check the budget could hold merely because too little was ever cached, and the
  // restart would go untested.
  EXPECT_GT(most, render::kGlyphCacheBytes / 2) << "the sizes fill the cache, so it starts again";
  const std::unique_ptr<BBitmap> after = drawn();
  EXPECT_EQ(std::memcmp(before->Bits(), after->Bits(), size_t(before->BitsLength())), 0);
}

// Text set far past any target, or at no place, is drawn nowhere (its place
// must not wrap round into the target); text set just left of the view shows
// the end that reaches into it.
TEST(FontTest, TextSetFarOffOrNowhereIsDrawnOnlyWhereItReaches) {
  const float infinity = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    BPoint where;
    bool shows;
  };
  // A place of 3e9 is beyond the largest int32, 2147483647, so a careless conversion could bring
  // it back into view. At -12 the first letter is cut off, but the text is wide enough for its end
  // to show.
  const Case cases[] = {
      {"inside", BPoint(10, 20), true},
      {"its start left of the view", BPoint(-12, 20), true},
      {"far to the right", BPoint(3e9f, 20), false},
      {"far above", BPoint(10, -3e9f), false},
      {"at the end of float", BPoint(-3.4e38f, 3.4e38f), false},
      {"at infinity", BPoint(infinity, 20), false},
      {"at no place", BPoint(10, std::nanf("")), false},
  };
  for (const Case& c : cases) {
    BBitmap bitmap(BRect(0, 0, 99, 29), B_RGB32, true);
    auto* view = new BView(bitmap.Bounds(), "text", 0, 0);
    bitmap.AddChild(view);
    view->SetHighColor(255, 255, 255);
    view->SetLowColor(0, 0, 0);
    view->DrawString("HHH", c.where);
    // Nothing is filled in beforehand, so the count relies on a new bitmap's pixels being 0.
    int inked = 0;
    for (int32 y = 0; y < 30; ++y)
      for (int32 x = 0; x < 100; ++x) inked += PixelAt(bitmap, x, y) != 0 ? 1 : 0;
    EXPECT_EQ(inked > 0, c.shows) << c.name << ": " << inked << " pixels";
  }
}

}  // namespace
