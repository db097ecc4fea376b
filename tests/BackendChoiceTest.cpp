// Which display zulp runs on, from its options and its environment.
#include "BackendChoice.h"

#include <gtest/gtest.h>

namespace {

using host::Backend;

// One row: the words of the command line, the environment beside them, and the backend that must
// come out. The name is only printed when a check fails.
struct Case {
  const char* name;
  std::vector<std::string> arguments;
  host::BackendEnvironment environment;  // WAYLAND_DISPLAY, DISPLAY, XSCREENSAVER_WINDOW
  std::optional<Backend> chosen;         // none: refused
};

// Each row goes through ParseOptions and then ChooseBackend. The rows with both displays present
// show the precedence: with --fullscreen alone Wayland wins, while --root, --window-id, --area or
// xscreensaver's window turns the same two displays to X11.
TEST(BackendChoiceTest, OptionsThenTheEnvironmentDecide) {
  const Case cases[] = {
      {"nothing set", {}, {}, Backend::Headless},
      {"a compositor", {}, {"wayland-1", "", ""}, Backend::Wayland},
      {"an X server", {}, {"", ":0", ""}, Backend::X11},
      {"both: Wayland first", {"--fullscreen"}, {"wayland-1", ":0", ""}, Backend::Wayland},
      {"--root is X11's", {"--root"}, {"wayland-1", ":0", ""}, Backend::X11},
      {"--window-id is X11's", {"--window-id", "0x400001"}, {"wayland-1", ":0", ""}, Backend::X11},
      {"--area is X11's", {"--fullscreen", "--area", "0,0,640x480"}, {"wayland-1", ":0", ""}, Backend::X11},
      {"xscreensaver's window is X11's", {}, {"wayland-1", ":0", "0x400001"}, Backend::X11},
      {"--backend x11 over a compositor", {"--backend", "x11"}, {"wayland-1", ":0", ""}, Backend::X11},
      {"--backend wayland over an X server", {"--backend=wayland"}, {"", ":0", ""}, Backend::Wayland},
      {"--headless over both", {"--headless"}, {"wayland-1", ":0", ""}, Backend::Headless},
      {"--backend headless", {"--backend", "headless"}, {"wayland-1", ":0", ""}, Backend::Headless},
      {"a window asked for with no display: X11's message", {"--window"}, {}, Backend::X11},
      {"full screen asked for with no display: X11's message", {"--fullscreen"}, {}, Backend::X11},
      {"--output on Wayland", {"--output", "DP-1"}, {"wayland-1", "", ""}, Backend::Wayland},
      {"--output without Wayland", {"--output", "DP-1"}, {"", ":0", ""}, std::nullopt},
      {"--root with --backend wayland", {"--root", "--backend", "wayland"}, {"wayland-1", "", ""}, std::nullopt},
      {"--window-id with --backend wayland", {"--window-id", "0x400001", "--backend", "wayland"}, {"wayland-1", "", ""},
       std::nullopt},
      {"--headless with --backend x11", {"--headless", "--backend", "x11"}, {"", ":0", ""}, std::nullopt},
  };
  for (const Case& c : cases) {
    host::Options options;
    std::string error;
    // Parsing must succeed even in the rows that are refused: --root with --backend wayland is
    // well formed word by word, and the conflict comes out only in ChooseBackend, as an empty
    // optional.
    ASSERT_TRUE(host::ParseOptions(c.arguments, options, error)) << c.name << ": " << error;
    const std::optional<Backend> chosen = host::ChooseBackend(options, c.environment, error);
    EXPECT_EQ(chosen, c.chosen) << c.name;
    if (!c.chosen) {
      EXPECT_FALSE(error.empty()) << c.name << ": says why";
    }
  }
}

// These values already fail in ParseOptions, so no backend is ever chosen from them. X11 is among
// them although the table above accepts x11: case matters.
TEST(BackendChoiceTest, AnUnknownBackendIsBadInput) {
  for (const char* value : {"", "X11", "wayland-0", "none"}) {
    host::Options options;
    std::string error;
    EXPECT_FALSE(host::ParseOptions({"--backend", value}, options, error)) << value;
    // The message must list the accepted words, whichever value was given.
    EXPECT_NE(error.find("x11, wayland or headless"), std::string::npos) << error;
  }
}

}  // namespace
