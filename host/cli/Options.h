// The command line of zulp: every option with its argument and help in one
// table, parsed into Options. Options take one or two dashes, and a value
// either as the next argument or after '='.
#pragma once

#include "Rect.h"
#include "SupportDefs.h"

#include <optional>
#include <string>
#include <vector>

namespace host {

// Where zulp shows the module: chosen by --backend, else from the mode and
// the environment (see ChooseBackend).
enum class Backend { Headless, X11, Wayland };

// What xscreensaver's image helper may show under --root: as the user's
// xscreensaver settings say, or one of its sources alone.
enum class PictureSource { AsXScreenSaverSays, Desktop, Images };

struct Options {
  bool headless = false;
  std::optional<Backend> backend;
  std::vector<std::string> outputs;  // Wayland: the outputs to save on, by name; empty: every one
  bool window = false;
  bool fullscreen = false;
  bool root = false;
  std::optional<unsigned long> windowId;
  bool config = false;
  std::string module;  // empty: the image installed beside the program
  int32 screenWidth = 0, screenHeight = 0;  // 0: 1024 x 768, or the image's size
  int depth = 0;  // 0: the display's own, 32 with no display
  std::string image;
  PictureSource pictureFrom = PictureSource::AsXScreenSaverSays;
  std::string imageFolder;  // empty: xscreensaver's own
  std::optional<double> size;
  std::optional<unsigned> seed;
  std::optional<double> seconds;
  std::optional<int64> frames;
  std::string out;
  std::string previewOut;  // --config with no display: the preview's view after --frames
  std::string record;
  int64 every = 1;
  bool stats = false;
  bool fps = false;
  std::string settings;  // empty: the default settings file
  bool help = false;
  bool version = false;
  bool addToXScreenSaver = false;  // put Zulp in the user's xscreensaver list, and do nothing else

  // Between zulp and the savers it starts, one per screen; not for users.
  std::optional<int64> saverOf;  // this zulp is one of the savers of that process
  std::optional<BRect> area;     // X11: the monitor it saves on, in root coordinates
  std::string screenName;        // how its reports name its screen
};

struct OptionSpec {
  const char* name;
  const char* argument;  // null for a flag
  const char* help;      // null for the options between zulp and its own savers, which --help leaves out
};

[[nodiscard]] const std::vector<OptionSpec>& OptionTable();

// False with a one-line message for an unknown option or a bad value.
bool ParseOptions(const std::vector<std::string>& arguments, Options& options, std::string& error);

[[nodiscard]] std::string HelpText();

// A window id as X11 hosts give one: decimal, or hex after 0x; from 1 to
// 0xffffffff. None for anything else.
[[nodiscard]] std::optional<unsigned long> ParseWindowId(const std::string& text);

// --area's value: X,Y,WxH; none for anything else.
[[nodiscard]] std::optional<BRect> ParseArea(const std::string& text);
[[nodiscard]] std::string FormatArea(BRect area);

// The seed for the C library's generator: --seed, else one from the clock.
[[nodiscard]] unsigned SeedOf(const Options& options);

}  // namespace host
