// Text from outside, as it goes into a line that zulp prints.
#include "OneLine.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(OneLineTest, WhatATerminalWouldActOnIsWrittenOutAndEveryCharacterElseKept) {
  struct Case {
    const char* name;
    std::string text, shown;
  };
  const Case cases[] = {
      {"a plain path", "/home/me/zulp.png", "/home/me/zulp.png"},
      {"UTF-8 of two, three and four bytes", "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x98\x80"},
      {"a backslash", "a\\nb", "a\\nb"},
      {"newline, tab, carriage return", "a\nb\tc\rd", "a\\nb\\tc\\rd"},
      {"an escape sequence", "no\x1b[31mred", "no\\x1b[31mred"},
      {"a bell and DEL", "\a\x7f", "\\x07\\x7f"},
      {"NUL inside", std::string("a\0b", 3), "a\\x00b"},
      {"C1's CSI as UTF-8", "x\xc2\x9b" "2J", "x\\xc2\\x9b2J"},
      {"C1's CSI as one byte", "x\x9b" "2J", "x\\x9b2J"},
      {"the first character after C1 is kept", "\xc2\xa0", "\xc2\xa0"},
      {"a byte that starts nothing", "\xff" "a", "\\xffa"},
      {"a sequence cut short at the end", "a\xe6\x97", "a\\xe6\\x97"},
      {"a sequence cut short by a plain byte", "\xe6" "a", "\\xe6a"},
      {"overlong forms", "\xc0\xaf \xe0\x80\xaf", "\\xc0\\xaf \\xe0\\x80\\xaf"},
      {"a surrogate", "\xed\xa0\x80", "\\xed\\xa0\\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},
      {"nothing", "", ""},
      // The edges of each range: the last control character before a kept one and the first after,
      // the first and last of each length, and the two ends of the surrogates.
      {"U+001F and U+007E", "\x1f~", "\\x1f~"},
      {"U+009F", "\xc2\x9f", "\\xc2\\x9f"},
      {"an overlong form of two bytes led by C1", "\xc1\xbf", "\\xc1\\xbf"},
      {"U+07FF and U+0800", "\xdf\xbf\xe0\xa0\x80", "\xdf\xbf\xe0\xa0\x80"},
      {"U+07FF in three bytes", "\xe0\x9f\xbf", "\\xe0\\x9f\\xbf"},
      {"U+D7FF and U+E000 about the surrogates", "\xed\x9f\xbf\xee\x80\x80", "\xed\x9f\xbf\xee\x80\x80"},
      {"the last surrogate", "\xed\xbf\xbf", "\\xed\\xbf\\xbf"},
      {"U+FFFF and U+10000", "\xef\xbf\xbf\xf0\x90\x80\x80", "\xef\xbf\xbf\xf0\x90\x80\x80"},
      {"U+FFFF in four bytes", "\xf0\x8f\xbf\xbf", "\\xf0\\x8f\\xbf\\xbf"},
      {"U+10FFFF", "\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf"},
      {"a lead byte past U+10FFFF's", "\xf5\x80\x80\x80", "\\xf5\\x80\\x80\\x80"},
  };
  for (const Case& c : cases) EXPECT_EQ(host::OneLine(c.text), c.shown) << c.name;
}

TEST(OneLineTest, ASequenceCutShortByTheEndOfTheTextIsNotReadOnPastIt) {
  // The bytes that would complete it lie just past the text given.
  const std::string whole = "a\xe6\x97\xa5";
  EXPECT_EQ(host::OneLine(std::string_view(whole).substr(0, 3)), "a\\xe6\\x97");
}

}  // namespace
