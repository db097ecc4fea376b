#include "TextView.h"

#include "Bitmap.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <string>
#include <vector>

namespace {

TEST(TextViewTest, LinesWrapAtTheViewsWidth) {
  struct Case {
    const char* text;
    float width;
    bool wrap;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"one two three four five six", 1000, true, {"one two three four five six"}},
      {"one two three four five six", 80, true, {"one two", "three four", "five six"}},
      {"one two three four five six", 80, false, {"one two three four five six"}},
      {"first\nsecond", 1000, true, {"first", "second"}},
      // A word wider than the line stays whole.
      {"unbreakablewordthatislong x", 40, true, {"unbreakablewordthatislong", "x"}},
      {"", 100, true, {""}},
  };
  for (const Case& c : cases) {
    BTextView view(BRect(0, 0, c.width - 1, 40), "text", BRect(0, 0, c.width - 1, 40), B_FOLLOW_ALL, B_WILL_DRAW);
    view.SetWordWrap(c.wrap);
    view.SetText(c.text);
    EXPECT_EQ(view.Lines(), c.lines) << c.text << " in " << c.width;
    if (c.wrap) {
      for (const std::string& line : view.Lines()) {
        if (line.find(' ') != std::string::npos) {
          EXPECT_LE(view.StringWidth(line.c_str()), c.width) << line;
        }
      }
    }
  }
}

// A long text (some twenty pages) wraps as a short one does: each line as
// many words as fit, and each word is measured about once, not once for
// every line that it might end.
TEST(TextViewTest, ALongTextWrapsEachLineAsFullAsItFits) {
  const char* words[] = {"a", "screen", "saver", "freezes", "the", "desktop", "and", "shows", "it", "through",
                         "one", "moving", "aperture,", "unbreakablewordthatislongerthanthelineis"};
  std::string text;
  for (size_t i = 0; i < 20000; ++i) text += std::string(i > 0 ? " " : "") + words[(i * 7 + i / 3) % std::size(words)];
  const float width = 150;
  BTextView view(BRect(0, 0, width - 1, 40), "text", BRect(0, 0, width - 1, 40), B_FOLLOW_ALL, B_WILL_DRAW);
  view.SetText(text.c_str());
  const std::vector<std::string> lines = view.Lines();
  ASSERT_GT(lines.size(), 2000u);
  std::string joined;
  for (size_t i = 0; i < lines.size(); ++i) {
    joined += (i > 0 ? " " : "") + lines[i];
    const bool oneWord = lines[i].find(' ') == std::string::npos;
    EXPECT_TRUE(oneWord || view.StringWidth(lines[i].c_str()) <= width) << "line " << i << " is too wide";
    if (i + 1 < lines.size()) {
      const std::string withNext = lines[i] + " " + lines[i + 1].substr(0, lines[i + 1].find(' '));
      EXPECT_GT(view.StringWidth(withNext.c_str()), width) << "line " << i << " had room for the next word";
    }
  }
  EXPECT_EQ(joined, text) << "every word once, in order";
}

TEST(TextViewTest, TextRectOutsideTheViewLaysOutInTheBounds) {
  // As the settings panel gives it: the view's frame in its parent's coordinates.
  const BRect frame(5, 25, 394, 45);
  BTextView view(frame, "", frame, B_FOLLOW_ALL, B_WILL_DRAW);
  view.SetText("a long enough line of words to wrap somewhere in three hundred and ninety pixels or so, surely");
  EXPECT_GT(view.Lines().size(), 1u) << "wraps at the view's 390 pixels, not past them";
  for (const std::string& line : view.Lines()) EXPECT_LE(view.StringWidth(line.c_str()), 390);
}

// A line exactly as wide as the view fits it; the text rectangle, where it
// reaches past the view, is cut to the view, and one that starts on the
// view's last column gives way to the view's bounds.
TEST(TextViewTest, TheLayoutWidthIsTheTextRectWithinTheView) {
  const char* text = "one two three four five six seven eight nine ten";
  BTextView probe(BRect(0, 0, 999, 19), "probe", BRect(0, 0, 999, 19), B_FOLLOW_ALL, B_WILL_DRAW);
  const float exact = probe.StringWidth("one two");
  ASSERT_EQ(exact, std::floor(exact)) << "a width in whole pixels";
  struct Case {
    const char* what;
    BRect frame, textRect;
    float width;  // the lines must fit this, and a line with its next word must not
  };
  const Case cases[] = {
      {"exactly one two wide", BRect(0, 0, exact - 1, 19), BRect(0, 0, exact - 1, 19), exact},
      {"reaching past the view", BRect(0, 0, 99, 19), BRect(10, 0, 499, 19), 90},
      {"starting on the last column", BRect(0, 0, 99, 19), BRect(99, 0, 499, 19), 100},
  };
  for (const Case& c : cases) {
    BTextView view(c.frame, "text", c.textRect, B_FOLLOW_ALL, B_WILL_DRAW);
    view.SetText(text);
    const std::vector<std::string> lines = view.Lines();
    ASSERT_GT(lines.size(), 1u) << c.what;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      EXPECT_LE(view.StringWidth(lines[i].c_str()), c.width) << c.what << ": " << lines[i];
      const std::string withNext = lines[i] + " " + lines[i + 1].substr(0, lines[i + 1].find(' '));
      EXPECT_GT(view.StringWidth(withNext.c_str()), c.width) << c.what << ": " << lines[i] << " had room";
    }
  }
}

// The lines are drawn from the layout's top left, a line height apart, as
// DrawString draws each one at its baseline.
TEST(TextViewTest, EachLineIsDrawnALineHeightBelowTheOneBefore) {
  const BRect bounds(0, 0, 119, 79);
  BBitmap drawn(bounds, B_RGB32, true), expected(bounds, B_RGB32, true);
  auto* view = new BTextView(bounds, "text", BRect(4, 3, 119, 79), B_FOLLOW_ALL, B_WILL_DRAW);
  auto* plain = new BView(bounds, "plain", B_FOLLOW_ALL, 0);
  drawn.AddChild(view);
  expected.AddChild(plain);
  view->SetText("the frozen screen seen through a moving aperture");
  const std::vector<std::string> lines = view->Lines();
  ASSERT_GE(lines.size(), 3u);
  view->Draw(bounds);
  font_height height{};
  plain->GetFontHeight(&height);
  const float lineHeight = std::ceil(height.ascent + height.descent + height.leading);
  for (size_t i = 0; i < lines.size(); ++i) {
    plain->DrawString(lines[i].c_str(), BPoint(4, 3 + std::ceil(height.ascent) - 1 + float(i) * lineHeight));
  }
  int inked = 0;
  for (int32 y = 0; y < 80; ++y)
    for (int32 x = 0; x < 120; ++x) {
      ASSERT_EQ(testing_support::PixelAt(drawn, x, y), testing_support::PixelAt(expected, x, y)) << x << "," << y;
      inked += testing_support::PixelAt(drawn, x, y) != 0;
    }
  EXPECT_GT(inked, 100) << "the text was drawn at all";
}

TEST(TextViewTest, OnlyAnEditableViewTakesKeys) {
  BTextView view(BRect(0, 0, 99, 19), "text", BRect(0, 0, 99, 19), B_FOLLOW_ALL, B_WILL_DRAW);
  view.SetText("ab");
  view.MakeEditable(false);
  view.KeyDown("c", 1);
  EXPECT_STREQ(view.Text(), "ab");
  view.MakeEditable(true);
  view.KeyDown("c", 1);
  view.KeyDown("\xc3\xa9", 2);
  EXPECT_STREQ(view.Text(), "abc\xc3\xa9");
  const char backspace[] = {B_BACKSPACE, 0};
  view.KeyDown(backspace, 1);
  view.KeyDown(backspace, 1);
  EXPECT_STREQ(view.Text(), "ab") << "a backspace takes a whole character";

  // Return makes a new line; Delete, other control keys and keys of no bytes add nothing.
  const char enter[] = {B_ENTER, 0}, del[] = {B_DELETE, 0}, left[] = {B_LEFT_ARROW, 0}, tab[] = {B_TAB, 0};
  for (const char* key : {enter, del, left, tab}) view.KeyDown(key, 1);
  view.KeyDown("z", 0);
  view.KeyDown("z", -1);
  EXPECT_STREQ(view.Text(), "ab\n");

  // Backspaces past the start leave the text empty.
  for (int i = 0; i < 5; ++i) view.KeyDown(backspace, 1);
  EXPECT_STREQ(view.Text(), "");
  view.SetText("x");
  view.SetText(nullptr);
  EXPECT_STREQ(view.Text(), "") << "no text is the empty text";
}

}  // namespace
