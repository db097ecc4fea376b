/*
 * Turns the command line into an Options and prints the help, both driven by OptionTable.
 * ParseOptions finds each word in the table, collects its value if the entry takes one, and hands
 * the pair to Apply, which checks the value and stores it. Numbers go through two strict parsers
 * that refuse trailing text. ParseArea and FormatArea convert between text and rectangles, and
 * HelpText lays the table out in two columns.
 */
#include "Options.h"

#include "ScreenLimits.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <sstream>

namespace host {
namespace {

// The whole text must be a number: "5px" stops before the end and is refused. "1e999" sets errno,
// and "inf" and "nan" fail the finite test. The value is written even on failure, so callers must
// test the result first.
bool ParseDouble(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtod(text.c_str(), &end);
  return errno == 0 && end != nullptr && *end == '\0' && std::isfinite(value);
}

// Accepts a number from minimum to maximum, both included, in the given base. The maximum must not
// be negative, since it is compared as unsigned.
bool ParseInteger(const std::string& text, int64 minimum, int64 maximum, int64& value, int base = 10) {
  // strtoull would take a sign or leading white space.
  if (text.empty() || !(base == 16 ? std::isxdigit(static_cast<unsigned char>(text[0]))
                                   : std::isdigit(static_cast<unsigned char>(text[0])))) {
    return false;
  }
  char* end = nullptr;
  errno = 0;
  const unsigned long long parsed = std::strtoull(text.c_str(), &end, base);
  // The upper bound is tested before the conversion to int64, so a huge value cannot turn negative
  // and pass as small.
  if (errno != 0 || end == nullptr || *end != '\0' || parsed > (unsigned long long)maximum) return false;
  value = int64(parsed);
  return value >= minimum;
}

// Applies one option and its value; an empty message means it was good.
std::string Apply(const std::string& name, const std::string& value, Options& o) {
  auto bad = [&](const std::string& wanted) { return "invalid value '" + value + "' for --" + name + " (" + wanted + ")"; };
  int64 number = 0;
  double real = 0;
  if (name == "headless") o.headless = true;
  else if (name == "window") o.window = true;
  else if (name == "fullscreen") o.fullscreen = true;
  else if (name == "root") o.root = true;
  else if (name == "config") o.config = true;
  else if (name == "stats") o.stats = true;
  else if (name == "fps") o.fps = true;
  else if (name == "help") o.help = true;
  else if (name == "version") o.version = true;
  else if (name == "add-to-xscreensaver") o.addToXScreenSaver = true;
  else if (name == "backend") {
    if (value == "x11") o.backend = Backend::X11;
    else if (value == "wayland") o.backend = Backend::Wayland;
    else if (value == "headless") o.backend = Backend::Headless;
    else return bad("x11, wayland or headless");
  } else if (name == "output") {
    // Repeatable, and a list: --output DP-1,HDMI-A-1.
    size_t start = 0;
    // "DP-1,HDMI-A-1" adds DP-1, moves the start to 5 and adds HDMI-A-1. An empty name, as a
    // trailing comma leaves, is refused.
    for (;;) {
      const size_t comma = value.find(',', start);
      const std::string one = value.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      if (one.empty()) return bad("the name of an output, such as HDMI-A-1, or a list of them");
      o.outputs.push_back(one);
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  } else if (name == "saver-of") {
    if (!ParseInteger(value, 1, 0x7fffffffLL, number)) return bad("a process id");
    o.saverOf = number;
  } else if (name == "area") {
    o.area = ParseArea(value);
    if (!o.area) return bad("X,Y,WxH");
  } else if (name == "screen-name") {
    o.screenName = value;
  } else if (name == "window-id") {
    const std::optional<unsigned long> id = ParseWindowId(value);
    if (!id) return bad("a window id, decimal or 0x hex");
    o.windowId = *id;
  } else if (name == "module") {
    if (value.empty()) return bad("a file");
    o.module = value;
  } else if (name == "screen") {
    const size_t x = value.find('x');
    int64 width = 0, height = 0;
    // Splits at the first x, so "1024x768" gives 1024 and 768. The missing-x test must come first,
    // as the substr calls rely on it. FitsScreenLimits then judges the two sides together, since
    // two sides within range can still be too many pixels.
    if (x == std::string::npos || !ParseInteger(value.substr(0, x), 1, kMaxScreenSide, width) ||
        !ParseInteger(value.substr(x + 1), 1, kMaxScreenSide, height) || !FitsScreenLimits(width, height)) {
      return bad("WIDTHxHEIGHT, each 1 to " + std::to_string(kMaxScreenSide) + ", at most " +
                 std::to_string(kMaxScreenPixels) + " pixels in all");
    }
    o.screenWidth = int32(width);
    o.screenHeight = int32(height);
  } else if (name == "depth") {
    // The range alone would let 24 through; the list after it refuses it.
    if (!ParseInteger(value, 8, 32, number) || (number != 8 && number != 15 && number != 16 && number != 32)) {
      return bad("8, 15, 16 or 32");
    }
    o.depth = int(number);
  } else if (name == "image") {
    if (value.empty()) return bad("a PNG file");
    o.image = value;
  } else if (name == "picture-from") {
    if (value == "desktop") o.pictureFrom = PictureSource::Desktop;
    else if (value == "images") o.pictureFrom = PictureSource::Images;
    else if (value == "settings") o.pictureFrom = PictureSource::AsXScreenSaverSays;
    else return bad("desktop, images or settings");
  } else if (name == "image-folder") {
    if (value.empty()) return bad("a folder of images, or the address of a feed");
    o.imageFolder = value;
  } else if (name == "size") {
    if (!ParseDouble(value, real) || !FitsRadiusLimits(real)) return bad("a radius in pixels above 0, at most 8192");
    o.size = real;
  } else if (name == "seed") {
    if (!ParseInteger(value, 0, 0xffffffffLL, number)) return bad("a whole number from 0 to 4294967295");
    o.seed = unsigned(number);
  } else if (name == "seconds") {
    if (!ParseDouble(value, real) || real < 0 || real > 1e7) return bad("a number of seconds, 0 or more, at most 10000000");
    o.seconds = real;
  } else if (name == "frames") {
    if (!ParseInteger(value, 0, int64(1) << 40, number)) return bad("a whole number of frames, 0 or more, at most 1099511627776");
    o.frames = number;
  } else if (name == "out") {
    if (value.empty()) return bad("a PNG file to write");
    o.out = value;
  } else if (name == "preview-out") {
    if (value.empty()) return bad("a PNG file to write");
    o.previewOut = value;
  } else if (name == "record") {
    if (value.empty()) return bad("a folder");
    o.record = value;
  } else if (name == "every") {
    if (!ParseInteger(value, 1, int64(1) << 40, number)) return bad("a whole number, 1 or more, at most 1099511627776");
    o.every = number;
  } else if (name == "settings") {
    if (value.empty()) return bad("a file");
    o.settings = value;
  }
  // A name with no branch above also ends here and counts as good, so a new entry in OptionTable
  // needs its branch in this chain.
  return {};
}

}  // namespace

// A monitor as X can have one: one past zulp's limits is refused where the
// saver would open on it, with its name and size.
constexpr int64 kMaxXSide = 32767;

// Reads X,Y,WxH; the origin cannot be negative, as ParseInteger takes no sign, and each side is at
// least 1.
std::optional<BRect> ParseArea(const std::string& text) {
  int64 x = 0, y = 0, width = 0, height = 0;
  // When a separator is missing, the next search restarts at 0 only to keep its start valid; the
  // test below refuses the text before any substr uses the positions.
  const size_t first = text.find(','), second = text.find(',', first == std::string::npos ? 0 : first + 1);
  const size_t by = text.find('x', second == std::string::npos ? 0 : second + 1);
  if (first == std::string::npos || second == std::string::npos || by == std::string::npos ||
      !ParseInteger(text.substr(0, first), 0, kMaxScreenSide * 4, x) ||
      !ParseInteger(text.substr(first + 1, second - first - 1), 0, kMaxScreenSide * 4, y) ||
      !ParseInteger(text.substr(second + 1, by - second - 1), 1, kMaxXSide, width) ||
      !ParseInteger(text.substr(by + 1), 1, kMaxXSide, height)) {
    return std::nullopt;
  }
  // A BRect includes its right and bottom edges, hence the minus 1: "1920,0,1280x1024" becomes
  // left 1920, top 0, right 3199, bottom 1023.
  return BRect(float(x), float(y), float(x + width - 1), float(y + height - 1));
}

// The inverse of ParseArea: Width() is right minus left, 1279 for a span of 1280 pixels, so 1 is
// added back.
std::string FormatArea(BRect area) {
  return std::to_string(int64(area.left)) + "," + std::to_string(int64(area.top)) + "," +
         std::to_string(int64(area.Width()) + 1) + "x" + std::to_string(int64(area.Height()) + 1);
}

std::optional<unsigned long> ParseWindowId(const std::string& text) {
  // A bare "0x" is too short to count as hex; it is then read as decimal and fails at the x.
  const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
  int64 number = 0;
  // 0 is refused because X uses it for no window, and ids have at most 32 bits.
  if (!ParseInteger(hex ? text.substr(2) : text, 1, 0xffffffffLL, number, hex ? 16 : 10)) return std::nullopt;
  return (unsigned long)number;
}

// A null argument marks a flag that takes no value, and a null help text keeps an option out of
// the help although it is still parsed. The table is built once and lives until exit, so pointers
// into it stay valid.
const std::vector<OptionSpec>& OptionTable() {
  static const std::vector<OptionSpec> table = {
      {"headless", nullptr, "run with no display: the screen is virtual and frames go to PNG files"},
      {"backend", "NAME", "x11, wayland or headless (default: $WAYLAND_DISPLAY, then $DISPLAY; X11 for --root)"},
      {"output", "NAME", "Wayland: save on this output only, as 'swaymsg -t get_outputs' names it (repeatable, or a list)"},
      {"window", nullptr, "run in a 1024x768 window (the default with a display)"},
      {"fullscreen", nullptr, "run full screen on every monitor or output; any key, button or pointer move ends it"},
      {"root", nullptr, "draw on the root window, or on $XSCREENSAVER_WINDOW as xscreensaver hacks do"},
      {"window-id", "ID", "draw into an existing window (decimal or 0x hex id)"},
      {"config", nullptr, "show the settings panel beside a live preview instead of saving"},
      {"module", "PATH", "the saver image to run (default: add-ons/Zulp beside zulp)"},
      {"screen", "WxH", "size of the virtual screen (default 1024x768, or the image's size)"},
      {"depth", "BITS", "colour depth the module runs in: 8, 15, 16 or 32 (default: the display's, 32 with none)"},
      {"image", "FILE.png",
       "what the screen shows, placed at its top-left, in every mode (default: the display's, or a built-in one)"},
      {"picture-from", "WHAT",
       "under xscreensaver: the picture its helper shows, 'desktop' or 'images' (default 'settings': as its settings say)"},
      {"image-folder", "DIR", "under xscreensaver: the folder (or feed address) its helper takes images from"},
      {"size", "N", "aperture radius for this run; the stored setting is left as it is"},
      {"seed", "N", "seed the random motion, to replay a run (default: from the clock)"},
      {"seconds", "S", "stop saving after S seconds (default 3 with no display and no --frames)"},
      {"frames", "N", "stop saving after N frame steps"},
      {"out", "FILE.png", "write the view as it stood after the last frame step"},
      {"preview-out", "FILE.png", "with --config and no display: write the preview after --frames N (default 50)"},
      {"record", "DIR", "write frames as numbered PNG files into DIR"},
      {"every", "K", "with --record, keep every K-th frame (default 1)"},
      {"stats", nullptr, "print frames, frame rate, CPU time per frame and wait oversleep at the end"},
      {"fps", nullptr, "show the frame rate and CPU load in the lower-left corner"},
      {"settings", "FILE", "the settings file (default $XDG_CONFIG_HOME/zulp/Zulp.settings)"},
      {"add-to-xscreensaver", nullptr, "put Zulp in the list of ~/.xscreensaver (xscreensaver-settings shows it) and exit"},
      {"help", nullptr, "show this help and exit (also -h)"},
      {"version", nullptr, "show the version and exit"},
      {"saver-of", "PID", nullptr},
      {"area", "X,Y,WxH", nullptr},
      {"screen-name", "NAME", nullptr},
  };
  return table;
}

// Works from left to right and stops at the first error, leaving earlier options applied. When an
// option with a single value is repeated the last one wins; --output adds up.
bool ParseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    std::string word = arguments[i];
    if (word == "--") {
      // The end of the options; zulp takes no other arguments.
      if (i + 1 < arguments.size()) {
        error = "unexpected argument '" + arguments[i + 1] + "' (see --help)";
        return false;
      }
      return true;
    }
    if (word == "-h") word = "--help";
    if (word.size() < 2 || word[0] != '-') {
      error = "unexpected argument '" + word + "' (see --help)";
      return false;
    }
    // One dash or two mean the same, so -root works like --root. The length test above guarantees
    // that word[1] exists.
    word.erase(0, word[1] == '-' ? 2 : 1);
    std::optional<std::string> inlineValue;
    // Only the first equals sign splits: --image=a=b.png gives the value a=b.png.
    if (const size_t equals = word.find('='); equals != std::string::npos) {
      inlineValue = word.substr(equals + 1);
      word.erase(equals);
    }
    const OptionSpec* spec = nullptr;
    // Names must match in full; abbreviations are unknown options.
    for (const OptionSpec& candidate : OptionTable()) {
      if (word == candidate.name) spec = &candidate;
    }
    if (spec == nullptr) {
      error = "unknown option '" + arguments[i] + "' (see --help)";
      return false;
    }
    std::string value;
    if (spec->argument != nullptr) {
      // The optional tells "--out=", an empty value that Apply refuses, from "--out", which takes
      // the next word.
      if (inlineValue) {
        value = *inlineValue;
      } else if (i + 1 < arguments.size()) {
        // The next word is taken whatever it looks like, even with a leading dash, and the
        // increment keeps the loop from reading it again as an option.
        value = arguments[++i];
      } else {
        error = std::string("option --") + spec->name + " needs a value " + spec->argument;
        return false;
      }
    } else if (inlineValue) {
      error = std::string("option --") + spec->name + " takes no value";
      return false;
    }
    error = Apply(spec->name, value, options);
    if (!error.empty()) return false;
  }
  return true;
}

// The shift binds before the xor, so the process id alters the bits from 16 up, and runs started
// in the same second get different seeds as a rule. Without --seed a later call can give another
// value, so a run that must be repeatable has to keep the first one.
unsigned SeedOf(const Options& options) {
  return options.seed.value_or(unsigned(std::time(nullptr)) ^ unsigned(getpid()) << 16);
}

namespace {

// The help fits a terminal of 80 columns: words run on at `indent` once a
// line would pass column 79. A 'quoted command' is kept on one line.
constexpr size_t kHelpWidth = 79;
constexpr size_t kHelpColumn = 22;

// Writes `line`, then the words, breaking where needed; `line` may already hold the left column,
// which counts towards the width.
void AppendWrapped(std::ostringstream& text, std::string line, const std::string& words, size_t indent) {
  std::istringstream in(words);
  std::string word;
  bool lineHasWords = false;
  while (in >> word) {
    // Joins words until the closing quote, so 'swaymsg -t get_outputs' is measured and moved as
    // one word. A quote that never closes takes in the rest of the text.
    for (std::string more; word.front() == '\'' && word.find('\'', 1) == std::string::npos && in >> more;) {
      word += ' ' + more;
    }
    // A line of 70 characters still takes a word of 8, making 79, but not one of 9. A word too
    // long for any line is written anyway, since a line without words is never broken.
    if (lineHasWords && line.size() + 1 + word.size() > kHelpWidth) {
      text << line << "\n";
      line.assign(indent, ' ');
      lineHasWords = false;
    }
    if (lineHasWords) line += ' ';
    line += word;
    lineHasWords = true;
  }
  text << line << "\n";
}

}  // namespace

std::string HelpText() {
  std::ostringstream text;
  text << "Usage: zulp [OPTION]...\n"
          "Runs the Zulp screen saver: the frozen screen seen through a moving aperture.\n"
          "With no display it renders a few seconds into zulp.png.\n\nOptions:\n";
  for (const OptionSpec& spec : OptionTable()) {
    if (spec.help == nullptr) continue;
    // "  --image FILE.png" is 18 characters and shares its line with the text; "  --picture-from
    // WHAT" is 21, which leaves no room for two spaces before column 22, so it stands alone.
    std::string left = std::string("  --") + spec.name + (spec.argument ? std::string(" ") + spec.argument : "");
    // At least two spaces before the text; an option too long for that has its text on the next line.
    if (left.size() + 2 > kHelpColumn) {
      text << left << "\n";
      left.clear();
    }
    // Pads the option to the text column, or makes a blank left column when the option has just
    // been written on its own line.
    left.resize(kHelpColumn, ' ');
    AppendWrapped(text, left, spec.help, kHelpColumn);
  }
  text << "\n";
  AppendWrapped(text, "", "Settings are kept in $XDG_CONFIG_HOME/zulp/Zulp.settings (~/.config/zulp/Zulp.settings).", 0);
  text << "Exit status: 0 success, 1 a failure at run time, 2 bad usage.\n";
  return text.str();
}

}  // namespace host
