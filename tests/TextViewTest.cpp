#include "TextView.h"

#include <gtest/gtest.h>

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
}

}  // namespace
