// Where a run shows the module, as the chosen back end's one opening step
// makes it: the display (installed as the platform's current one), the
// screens it covers with the window on each, the pictures those show, how
// input ends the run and what to say when a window is lost. The saving run
// and the preferences run (run/) take it as it is, whatever the back end.
//
// Also what the three back ends share: the screen's contents from --image,
// the colour space of --depth, and crops of surfaces.
#pragma once

#include "Display.h"
#include "Failure.h"
#include "Options.h"
#include "PixelBuffer.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host {

// What the screen shows with --image: the file's pixels, B_RGB32; empty without it.
struct ScreenContents {
  render::PixelBuffer pixels;
};

// Reads --image, if there is one.
[[nodiscard]] std::optional<Failure> LoadScreenContents(const Options& options, ScreenContents& contents);

// The colour space of --depth (0: B_RGB32).
[[nodiscard]] color_space SpaceForDepth(int depth);

// The part of a surface a rectangle covers, as a surface of its own (no copy).
[[nodiscard]] render::Surface Crop(const render::Surface& surface, BRect rect);

// What input ends a run.
enum class InputEnds {
  Nothing,   // a host's window: the host ends the run
  QuitKeys,  // a window of zulp's own: q, Esc or its close
  AnyInput,  // full screen: any key, button or real pointer move
};

// One screen the run covers, and the window on it; or, where the run covers
// several, how a saver of its own is started on it.
struct TargetScreen {
  std::string name;                                // for reports: "DP-1", "screen"
  std::unique_ptr<display::DisplayWindow> window;  // the run's window on it
  BRect bounds;                                    // the window's bounds: the main screen's frame
  std::vector<std::string> saverArguments;         // what names the screen to a saver of its own
  std::string saverDisplay;                        // the $DISPLAY it opens, where not this zulp's (another X screen)
  int32 scale = 1;                                 // the output's, where it has one
};

// Screens that come and go while the run goes on (a compositor's outputs).
class ScreenWatch {
 public:
  virtual ~ScreenWatch() = default;
  // Readable when the screens may have changed.
  [[nodiscard]] virtual int Descriptor() const = 0;
  // Takes in what changed; false once the display is gone.
  virtual bool Update() = 0;
  // The screens there are now, each with its saverArguments.
  [[nodiscard]] virtual std::vector<TargetScreen> Screens() const = 0;
  // Where this zulp takes every key itself, whichever window has the focus:
  // false while another client holds the keyboard, to be tried again soon.
  // Where each saver gets its own keys there is nothing to hold.
  virtual bool HoldKeyboard() { return true; }
  // A key came, with the keyboard held, at the last Update.
  [[nodiscard]] virtual bool KeyCame() const { return false; }
};

struct RunTarget {
  std::shared_ptr<display::Display> display;
  std::vector<TargetScreen> screens;
  // Pixels the display shows (a screenshot, the built-in picture), kept for the run.
  std::vector<std::unique_ptr<render::PixelBuffer>> pictures;
  InputEnds input = InputEnds::Nothing;
  // No display: frames go to PNG files, and a saving run ends with a summary line.
  bool headless = false;
  // The back end the display is on.
  Backend backend = Backend::Headless;
  // Each screen gets a saver of its own (several monitors or outputs); the
  // screens have no window then, and `watch`, where set, tells of new ones.
  bool separateSavers = false;
  std::unique_ptr<ScreenWatch> watch;
  // How the run ends when a window is lost: its owner destroyed it, or the display went.
  std::string lostMessage = "the window it drew in was destroyed";
  std::string goneMessage = "the connection to the display was lost";

  // A buffer for a picture the display will show, kept as long as the target.
  [[nodiscard]] render::PixelBuffer& NewPicture();
};

// What follows lostMessage or goneMessage in the run's last line.
inline constexpr const char* kSavingStopped = "; saving stopped";
inline constexpr const char* kPanelClosed = "; the panel closed";

// The area a saver opens on is the module's screen: one past the limits
// (named `what`, "the window 0x..." or "the monitor '...'") would give the
// module no snapshot of it, and it would draw nothing. A failure then.
[[nodiscard]] std::optional<Failure> PastScreenLimits(BRect area, const std::string& what);

// The chosen back end's opening step: the display made and installed, its
// picture set, the window of the run (the preferences window with --config)
// opened. Refused (bad usage, or the environment) with the reason.
[[nodiscard]] std::optional<Failure> OpenTarget(Backend backend, const Options& options, const ScreenContents& contents,
                                                RunTarget& target);

// The three openings, one per back end (HeadlessTarget.cpp, X11Target.cpp, WaylandTarget.cpp).
[[nodiscard]] std::optional<Failure> OpenHeadlessTarget(const Options& options, const ScreenContents& contents,
                                                        RunTarget& target);
[[nodiscard]] std::optional<Failure> OpenX11Target(const Options& options, const ScreenContents& contents,
                                                   RunTarget& target);
[[nodiscard]] std::optional<Failure> OpenWaylandTarget(const Options& options, const ScreenContents& contents,
                                                       RunTarget& target);

}  // namespace host
