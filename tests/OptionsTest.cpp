// The command line: its values at the ends of their ranges, and its help as
// a terminal of 80 columns shows it.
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

// Each value is taken up to the ends of its range, in either of its forms.
TEST(OptionsTest, ValuesAreTakenUpToTheEndsOfTheirRanges) {
  using host::Options;
  struct Case {
    std::vector<std::string> arguments;
    bool (*holds)(const Options&);
  };
  const Case cases[] = {
      {{"--seconds", "10000000"}, [](const Options& o) { return o.seconds == 1e7; }},
      {{"--seconds=0"}, [](const Options& o) { return o.seconds == 0.0; }},
      {{"--size", "8192"}, [](const Options& o) { return o.size == 8192.0; }},
      {{"--depth", "8"}, [](const Options& o) { return o.depth == 8; }},
      {{"--depth", "15"}, [](const Options& o) { return o.depth == 15; }},
      {{"--depth", "16"}, [](const Options& o) { return o.depth == 16; }},
      {{"--depth", "32"}, [](const Options& o) { return o.depth == 32; }},
      {{"--seed", "0"}, [](const Options& o) { return o.seed == 0u; }},
      {{"--seed", "4294967295"}, [](const Options& o) { return o.seed == 4294967295u; }},
      {{"--frames", "0"}, [](const Options& o) { return o.frames == int64(0); }},
      {{"--frames", "1099511627776"}, [](const Options& o) { return o.frames == int64(1) << 40; }},
      {{"--every", "1"}, [](const Options& o) { return o.every == 1; }},
      {{"--every", "1099511627776"}, [](const Options& o) { return o.every == int64(1) << 40; }},
      {{"--saver-of", "1"}, [](const Options& o) { return o.saverOf == int64(1); }},
      {{"--saver-of", "2147483647"}, [](const Options& o) { return o.saverOf == int64(2147483647); }},
      {{"--screen", "1x1"}, [](const Options& o) { return o.screenWidth == 1 && o.screenHeight == 1; }},
      {{"--area", "0,0,1x1"}, [](const Options& o) { return o.area == BRect(0, 0, 0, 0); }},
      {{"--area", "10,20,300x200"}, [](const Options& o) { return o.area == BRect(10, 20, 309, 219); }},
      {{"--window-id", "12"}, [](const Options& o) { return o.windowId == 12ul; }},
      {{"--window-id", "0X1f"}, [](const Options& o) { return o.windowId == 0x1ful; }},
      {{"--window-id", "0xffffffff"}, [](const Options& o) { return o.windowId == 0xfffffffful; }},
      {{"--output", "DP-1,HDMI-A-1", "--output=eDP-1"},
       [](const Options& o) { return o.outputs == std::vector<std::string>{"DP-1", "HDMI-A-1", "eDP-1"}; }},
      {{"-h"}, [](const Options& o) { return o.help; }},
      {{"-fps"}, [](const Options& o) { return o.fps; }},
      {{"--stats", "--"}, [](const Options& o) { return o.stats; }},
  };
  for (const Case& c : cases) {
    Options options;
    std::string error;
    EXPECT_TRUE(host::ParseOptions(c.arguments, options, error)) << c.arguments[0] << ": " << error;
    EXPECT_TRUE(c.holds(options)) << testing::PrintToString(c.arguments);
  }
}

// Just past either end, or in no form the option takes, a value is refused
// with a line that names what went wrong.
TEST(OptionsTest, ValuesPastTheirEndsAreRefusedWithWhatWasWanted) {
  struct Case {
    std::vector<std::string> arguments;
    std::string says;
  };
  const Case cases[] = {
      {{"--seconds", "10000000.5"}, "invalid value '10000000.5' for --seconds"},
      {{"--seconds", "-1"}, "--seconds"},
      {{"--seconds", "inf"}, "--seconds"},
      {{"--seconds", "nan"}, "--seconds"},  // NaN passes every comparison of a range
      {{"--seconds", ""}, "--seconds"},
      {{"--size", "0"}, "--size"},
      {{"--size", "8192.5"}, "--size"},
      {{"--depth", "24"}, "(8, 15, 16 or 32)"},
      {{"--depth", "0"}, "--depth"},
      {{"--seed", "4294967296"}, "--seed"},
      {{"--seed", "-1"}, "--seed"},
      {{"--seed", " 1"}, "--seed"},
      {{"--seed", "+1"}, "--seed"},
      {{"--frames", "1099511627777"}, "--frames"},
      {{"--every", "0"}, "--every"},
      {{"--saver-of", "0"}, "--saver-of"},
      {{"--saver-of", "2147483648"}, "--saver-of"},
      {{"--screen", "0x10"}, "--screen"},
      {{"--screen", "10x0"}, "--screen"},
      {{"--screen", "10"}, "--screen"},
      {{"--area", "0,0,0x1"}, "--area"},
      {{"--area", "0,0,1x0"}, "--area"},
      {{"--area", "-1,0,1x1"}, "--area"},
      {{"--area", "0,0,32768x1"}, "--area"},
      {{"--area", "0,0"}, "--area"},
      {{"--window-id", "0"}, "--window-id"},
      {{"--window-id", "0x"}, "--window-id"},
      {{"--window-id", "0x100000000"}, "--window-id"},
      {{"--window-id", "4294967296"}, "--window-id"},
      {{"--output", "DP-1,"}, "the name of an output"},
      {{"--backend", "X11"}, "(x11, wayland or headless)"},
      {{"--", "more"}, "unexpected argument 'more' (see --help)"},
      {{"more"}, "unexpected argument 'more' (see --help)"},
      {{"-"}, "unexpected argument '-' (see --help)"},
      {{"--nope"}, "unknown option '--nope' (see --help)"},
      {{"--fps=yes"}, "option --fps takes no value"},
      {{"--size"}, "option --size needs a value N"},
  };
  for (const Case& c : cases) {
    host::Options options;
    std::string error;
    EXPECT_FALSE(host::ParseOptions(c.arguments, options, error)) << testing::PrintToString(c.arguments);
    EXPECT_NE(error.find(c.says), std::string::npos) << testing::PrintToString(c.arguments) << ": " << error;
  }
}

TEST(OptionsTest, AnAreaIsWrittenAsItIsRead) {
  for (const std::string text : {"0,0,1x1", "1920,0,2560x1440", "65536,65536,32767x32767"}) {
    const std::optional<BRect> area = host::ParseArea(text);
    ASSERT_TRUE(area) << text;
    EXPECT_EQ(host::FormatArea(*area), text);
  }
}

}  // namespace
