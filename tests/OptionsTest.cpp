// The command line's help, as a terminal of 80 columns shows it.
#include "Options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr size_t kColumn = 22;  // where each option's text starts

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// The words of a text, one space between each.
std::string Words(const std::string& text) {
  std::istringstream in(text);
  std::string words, word;
  while (in >> word) words += (words.empty() ? "" : " ") + word;
  return words;
}

TEST(OptionsTest, TheHelpFitsEightyColumnsAndGivesEveryOptionAllItsWordsInOneColumn) {
  const std::vector<std::string> lines = Lines(host::HelpText());
  for (const std::string& line : lines) EXPECT_LE(line.size(), 79u) << line;

  const std::string indent(kColumn, ' ');
  for (const host::OptionSpec& spec : host::OptionTable()) {
    if (spec.help == nullptr) continue;
    const std::string option = std::string("  --") + spec.name + (spec.argument ? std::string(" ") + spec.argument : "");
    size_t at = 0;
    while (at < lines.size() && lines[at].compare(0, option.size() + 1, option + " ") != 0 && lines[at] != option) ++at;
    ASSERT_LT(at, lines.size()) << option << " is not in the help";
    // Its text: the rest of its line from the column, then the lines indented to it.
    std::string text;
    if (lines[at].size() > option.size()) {
      EXPECT_EQ(lines[at].find_first_not_of(' ', option.size()), kColumn) << lines[at];
      EXPECT_GE(kColumn - option.size(), 2u) << "two spaces at least before the text: " << lines[at];
      text = lines[at].substr(kColumn);
    }
    for (size_t next = at + 1; next < lines.size() && lines[next].compare(0, kColumn, indent) == 0; ++next) {
      EXPECT_NE(lines[next][kColumn], ' ') << lines[next];
      text += " " + lines[next].substr(kColumn);
    }
    EXPECT_EQ(Words(text), Words(spec.help)) << option;
  }
}

TEST(OptionsTest, AQuotedCommandInTheHelpStaysOnOneLine) {
  const std::string help = host::HelpText();
  EXPECT_NE(help.find("'swaymsg -t get_outputs'"), std::string::npos) << help;
}

}  // namespace
