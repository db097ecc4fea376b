#include "DisplayRun.h"

#include "Errors.h"
#include "FrameRateOverlay.h"
#include "HeadlessRun.h"
#include "OS.h"
#include "PngFile.h"
#include "Preferences.h"
#include "RunStats.h"
#include "SavingPeriod.h"
#include "StopSignals.h"
#include "View.h"
#include "Window.h"
#include "X11Display.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace host {
namespace {

constexpr char kHelpers[] = "/usr/libexec/xscreensaver";
constexpr char kGetImage[] = "/usr/libexec/xscreensaver/xscreensaver-getimage";

// xscreensaver's window id, when it started us and the variable holds one.
std::optional<unsigned long> XScreenSaverWindow() {
  const char* value = std::getenv("XSCREENSAVER_WINDOW");
  if (value == nullptr || value[0] == '\0') return std::nullopt;
  return ParseWindowId(value);
}

// Asks xscreensaver's helper to paint the picture the user chose (the
// desktop as it was before blanking, or an image file) into the pixmap.
// The helper is spawned directly, with no shell, and waited for; a stop
// signal ends it too. Returns the signal, or 0 with `painted` telling the
// outcome. posix_spawn, not fork: a child of a process with threads may run
// nothing but what is safe after fork, and the arguments, the environment
// and the signal state are all made ready before.
int FetchScreenImage(unsigned long window, unsigned long pixmap, bool& painted) {
  painted = false;
  auto complain = [](const std::string& why) {
    std::fprintf(stderr, "zulp: %s %s; grabbing the screen instead\n", kGetImage, why.c_str());
  };
  char windowId[32], pixmapId[32];
  std::snprintf(windowId, sizeof windowId, "0x%lx", window);
  std::snprintf(pixmapId, sizeof pixmapId, "0x%lx", pixmap);
  // The helper runs helpers of its own from its folder, as under the daemon.
  const char* path = std::getenv("PATH");
  const std::string helpersPath = std::string("PATH=") + kHelpers + ":" + (path != nullptr ? path : "/usr/bin:/bin");
  std::vector<char*> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    if (std::strncmp(*variable, "PATH=", 5) != 0) environment.push_back(*variable);
  }
  environment.push_back(const_cast<char*>(helpersPath.c_str()));
  environment.push_back(nullptr);
  char* arguments[] = {const_cast<char*>(kGetImage), windowId, pixmapId, nullptr};

  // The helper starts with no signal blocked and the stop signals at their defaults.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, stops;
  sigemptyset(&none);
  sigemptyset(&stops);
  for (const int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&stops, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &stops);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  pid_t child = -1;
  const int spawned = posix_spawn(&child, kGetImage, nullptr, &attributes, arguments, environment.data());
  posix_spawnattr_destroy(&attributes);
  if (spawned != 0) {
    complain(std::string("could not be started: ") + std::strerror(spawned));
    return 0;
  }
  int status = 0;
  const int signal = StopSignals::WaitForChild(child, status);
  if (signal) return signal;
  painted = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!painted) {
    complain(WIFEXITED(status) ? "failed with status " + std::to_string(WEXITSTATUS(status))
                               : "was ended by signal " + std::to_string(WTERMSIG(status)));
  }
  return 0;
}

struct Placement {
  BRect area;  // in root coordinates: what the module sees as its screen
  std::unique_ptr<display::DisplayWindow> window;
};

bool Place(const Options& options, display::X11Display& x, Placement& placement, std::string& error) {
  const BRect root = x.RootFrame();
  std::optional<unsigned long> adopt = options.windowId;
  if (options.root && !adopt) adopt = XScreenSaverWindow().value_or(x.RootWindowId());
  if (adopt) {
    if (!x.WindowFrame(*adopt, placement.area, error)) return false;
    placement.window = x.AdoptWindow(*adopt, error);
    return placement.window != nullptr;
  }
  if (options.fullscreen) {
    placement.area = root;
    placement.window = x.OpenFullscreenWindow("Zulp", error);
  } else {
    // A 1024 x 768 window in the middle of the screen, smaller if the screen is.
    const float width = std::min(1024.0f, root.Width() + 1), height = std::min(768.0f, root.Height() + 1);
    const float left = std::floor((root.Width() + 1 - width) / 2), top = std::floor((root.Height() + 1 - height) / 2);
    placement.area = BRect(left, top, left + width - 1, top + height - 1);
    placement.window = x.OpenWindow(placement.area, "Zulp", error);
  }
  if (!placement.window) error = "cannot open a window on the X display: " + error;
  return placement.window != nullptr;
}

// --out: the window's backing store as it stands, read under the window's lock.
bool WriteView(BWindow& window, const std::string& out, int& signal) {
  if (!window.Lock()) return false;
  const bool written = WriteOutPicture(out, window.BackingStore(), signal);
  window.Unlock();
  return written;
}

}  // namespace

bool CheckSaverWindow(const Options& options, std::string& error) {
  const char* value = std::getenv("XSCREENSAVER_WINDOW");
  if (!options.root || value == nullptr || value[0] == '\0' || XScreenSaverWindow()) return true;
  error = std::string("XSCREENSAVER_WINDOW holds '") + value + "', which is no window id (decimal or 0x hex)";
  return false;
}

bool WantsDisplay(const Options& options) {
  if (options.headless) return false;
  if (options.window || options.fullscreen || options.root || options.windowId) return true;
  const char* name = std::getenv("DISPLAY");
  return name != nullptr && name[0] != '\0';
}

int RunSaverOnDisplay(const Options& options, HostSession& session, const ScreenContents& contents) {
  std::string error;
  auto x = display::X11Display::Open(error);
  if (!x) {
    std::fprintf(stderr, "zulp: %s\n", error.c_str());
    return 2;
  }
  Placement placement;
  if (!Place(options, *x, placement, error)) {
    std::fprintf(stderr, "zulp: %s\n", error.c_str());
    return 2;
  }
  // The frame-rate line goes over what the window presents, never into the backing store.
  FrameRateOverlay* overlay = nullptr;
  if (options.fps) {
    auto wrapped = std::make_unique<FrameRateOverlay>(std::move(placement.window));
    overlay = wrapped.get();
    placement.window = std::move(wrapped);
  }
  x->SetScreenArea(placement.area);
  if (options.depth != 0) x->SetColorSpace(SpaceForDepth(options.depth));
  display::Install(x);

  // From here on a stop signal is an event: the period is ended in order.
  StopSignals::Block();
  // --image is what the screen shows, in every mode. Otherwise, under
  // xscreensaver the desktop is already hidden: its helper paints the
  // picture the user chose (the desktop before blanking, or an image) for us.
  const auto saverWindow = XScreenSaverWindow();
  if (contents.pixels.View().IsValid()) {
    x->SetScreenPicture(contents.pixels.View());
  } else if (saverWindow && options.root) {
    bool painted = false;
    const unsigned long pixmap = x->CreateScreenPixmap();
    if (pixmap != 0) {
      if (const int signal = FetchScreenImage(*saverWindow, pixmap, painted)) StopSignals::Reraise(signal);
    }
    if (painted) x->SetScreenSource(pixmap);
  }

  const BRect bounds(0, 0, placement.area.Width(), placement.area.Height());
  auto* window = new BWindow(bounds, "Zulp", std::move(placement.window));
  auto* view = new BView(bounds, "saver", B_FOLLOW_ALL, B_WILL_DRAW);
  view->SetViewColor(0, 0, 0, 0);
  window->AddChild(view);

  PeriodEnding ending;
  const bool standalone = options.window || (!options.fullscreen && !options.root && !options.windowId);
  std::optional<BPoint> firstPointer;
  std::atomic<bool> windowLost{false};
  window->SetInputObserver([&](const display::InputEvent& event) {
    using Kind = display::InputEvent::Kind;
    if (event.kind == Kind::CloseRequested) ending.Request();
    if (event.kind == Kind::WindowLost) {
      windowLost = true;
      ending.Request();
    }
    if (standalone) {
      if (event.kind == Kind::KeyDown &&
          (event.bytes[0] == 'q' || event.bytes[0] == 'Q' || event.bytes[0] == B_ESCAPE)) {
        ending.Request();
      }
    } else if (options.fullscreen) {
      // Any key or button ends it, and a real pointer move: more than a few pixels.
      if (event.kind == Kind::KeyDown || event.kind == Kind::MouseDown) ending.Request();
      if (event.kind == Kind::MouseMoved) {
        if (!firstPointer) firstPointer = event.where;
        if (std::hypot(event.where.x - firstPointer->x, event.where.y - firstPointer->y) > 8) ending.Request();
      }
    }
  });

  RunStats stats;
  const int64 stopAfter = options.frames.value_or(-1);
  bigtime_t lastShown = system_time(), cpuShown = ProcessCpuTime();
  int64 framesShown = 0;
  window->SetFrameObserver([&](const render::Surface&, const BRegion&) {
    stats.CountFrame();
    const int64 count = stats.Frames();
    if (count == stopAfter) ending.Request();
    if (overlay == nullptr) return;
    const bigtime_t now = system_time();
    if (now - lastShown < 1000000) return;
    const bigtime_t cpu = ProcessCpuTime();
    char text[64];
    std::snprintf(text, sizeof text, "%.1f fps, %.0f%% CPU", double(count - framesShown) * 1e6 / double(now - lastShown),
                  100.0 * double(cpu - cpuShown) / double(now - lastShown));
    overlay->SetText(text);
    lastShown = now;
    cpuShown = cpu;
    framesShown = count;
  });

  int signal = RunSavingPeriod(session, options, view, stats, ending, options.seconds).signal;
  bool failed = false;
  if (windowLost) {
    std::fprintf(stderr, "zulp: the window it drew in was destroyed; saving stopped\n");
    failed = true;
  }
  if (!session.Finish(error)) {
    std::fprintf(stderr, "zulp: %s\n", error.c_str());
    failed = true;
  }
  if (!signal && !options.out.empty() && !WriteView(*window, options.out, signal)) failed = true;
  if (options.stats) stats.Print();
  return EndRun(window, signal, failed ? 1 : 0);
}

int RunConfigOnDisplay(const Options& options, HostSession& session, const ScreenContents& contents) {
  std::string error;
  auto x = display::X11Display::Open(error);
  if (!x) {
    std::fprintf(stderr, "zulp: %s\n", error.c_str());
    return 2;
  }
  const BRect root = x->RootFrame(), bounds = Preferences::kWindowBounds;
  const float left = std::max(0.0f, std::floor((root.Width() - bounds.Width()) / 2));
  const float top = std::max(0.0f, std::floor((root.Height() - bounds.Height()) / 2));
  const BRect area = bounds.OffsetByCopy(left, top);
  if (options.depth != 0) x->SetColorSpace(SpaceForDepth(options.depth));
  // The main screen is what the window covers, as it was before the window
  // came: the preview saves over that picture (or over --image).
  x->SetScreenArea(area);
  render::PixelBuffer desktop;
  if (contents.pixels.View().IsValid()) {
    x->SetScreenPicture(contents.pixels.View());
  } else if (desktop.Allocate(int32(bounds.Width()) + 1, int32(bounds.Height()) + 1, B_RGB32) == B_OK &&
             x->CaptureScreen(desktop.View(), bounds) == B_OK) {
    x->SetScreenPicture(desktop.View());
  }
  display::Install(x);
  auto displayWindow = x->OpenWindow(area, "Zulp settings", error);
  if (!displayWindow) {
    std::fprintf(stderr, "zulp: cannot open a window on the X display: %s\n", error.c_str());
    return 2;
  }

  PeriodEnding ending;
  std::atomic<bool> restart{false};
  StopSignals::Block();
  session.Initialize(HostSession::Use::Configuring);
  int signal = 0;
  bool failed = false;
  {
    Preferences preferences(session, bounds, std::move(displayWindow));
    preferences.Window().SetInputObserver([&](const display::InputEvent& event) {
      using Kind = display::InputEvent::Kind;
      const bool quitKey = event.kind == Kind::KeyDown &&
                           (event.bytes[0] == B_ESCAPE || event.bytes[0] == 'q' || event.bytes[0] == 'Q');
      if (event.kind == Kind::CloseRequested || event.kind == Kind::WindowLost || quitKey) {
        ending.Request();
      } else if (Preferences::LetsGoOfTheSlider(event)) {
        restart = true;  // the main thread restarts saving: never with the window locked
      }
    });
    preferences.Open();
    const std::optional<bigtime_t> deadline =
        options.seconds ? std::optional(system_time() + bigtime_t(*options.seconds * 1e6)) : std::nullopt;
    for (;;) {
      std::optional<double> remaining;
      if (deadline) remaining = std::max<double>(0, double(*deadline - system_time()) / 1e6);
      signal = StopSignals::WaitForEnd(ending.Descriptor(), remaining, [&restart] { return restart.load(); });
      if (signal || ending.Requested() || !restart.exchange(false)) break;
      preferences.Restart();
    }
    // Saving stops first; the panel's views still exist while the module takes the slider's value.
    preferences.Close();
    if (!signal && !options.out.empty() && preferences.Window().Lock()) {
      if (!WriteOutPicture(options.out, Crop(preferences.Window().BackingStore(), Preferences::kPanelFrame), signal)) {
        failed = true;
      }
      preferences.Window().Unlock();
    }
  }
  if (!session.Finish(error)) {
    std::fprintf(stderr, "zulp: %s\n", error.c_str());
    failed = true;
  }
  return EndRun(nullptr, signal, failed ? 1 : 0);
}

}  // namespace host
