#include "HeadlessRun.h"

#include "BuiltInPicture.h"
#include "Errors.h"
#include "HeadlessDisplay.h"
#include "OS.h"
#include "Painter.h"
#include "PngFile.h"
#include "Preferences.h"
#include "RunStats.h"
#include "SavingPeriod.h"
#include "StopSignals.h"
#include "View.h"
#include "Window.h"


#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace host {
namespace {

// What the frame observer hands to the main thread. The observer runs on the
// animation thread with the window locked.
struct FrameLog {
  RunStats stats;
  int64 stopAfter = -1;          // --frames
  render::PixelBuffer captured;  // the view (or captureBox of it) right after frame stopAfter
  render::HalfOpenBox captureBox;  // empty: the whole frame
  bool haveCapture = false;
  std::string recordFolder;
  int64 every = 1;
  int64 recorded = 0;
  std::string recordError;
  PeriodEnding* ending = nullptr;  // asked for once the last frame is in
};

void Observe(FrameLog& log, const render::Surface& frame) {
  const int64 count = log.stats.Frames() + 1;
  if (log.stopAfter >= 0 && count > log.stopAfter) return;  // frames after the last asked for
  log.stats.CountFrame();
  if (!log.recordFolder.empty() && count % log.every == 0 && log.recordError.empty()) {
    char name[32];
    std::snprintf(name, sizeof name, "frame-%06" PRId64 ".png", count);
    // A stop signal cuts a long write short: the main thread waits for this frame to end.
    if (WritePng((std::filesystem::path(log.recordFolder) / name).string(), frame, log.recordError,
                 [] { return StopSignals::Take() != 0; })) {
      ++log.recorded;
    }
  }
  if (count == log.stopAfter) {
    const render::Surface& into = log.captured.View();
    render::CopyPixels(into, into.Box(), into.Box(), frame, log.captureBox.IsEmpty() ? frame.Box() : log.captureBox);
    log.haveCapture = true;
    log.ending->Request();
  }
}


}  // namespace

render::Surface Crop(const render::Surface& surface, BRect rect) {
  const render::HalfOpenBox box = render::HalfOpenBox::FromRect(rect).Intersection(surface.Box());
  if (box.IsEmpty()) return {};
  return {surface.Row(box.top) + ptrdiff_t(box.left) * bytes_per_pixel(surface.space), surface.bytesPerRow, box.Width(),
          box.Height(), surface.space};
}

std::string HeadlessOutPath(const Options& options) {
  if (!options.out.empty()) return options.out;
  if (options.config) return "zulp-panel.png";  // the panel's view alone
  return options.record.empty() ? "zulp.png" : "";
}

color_space SpaceForDepth(int depth) {
  switch (depth) {
    case 8: return B_CMAP8;
    case 15: return B_RGB15;
    case 16: return B_RGB16;
    default: return B_RGB32;
  }
}

bool LoadScreenContents(const Options& options, ScreenContents& contents, std::string& error) {
  return options.image.empty() || ReadPng(options.image, contents.pixels, error);
}

namespace {

// The virtual screen of a run with no display: --screen's size, else the
// image's, else 1024 x 768, showing the image or the built-in picture. Null
// with a one-line message.
std::shared_ptr<display::HeadlessDisplay> MakeScreen(const Options& options, const ScreenContents& contents) {
  const render::Surface& image = contents.pixels.View();
  const int32 width = options.screenWidth > 0 ? options.screenWidth : image.IsValid() ? image.width : 1024;
  const int32 height = options.screenHeight > 0 ? options.screenHeight : image.IsValid() ? image.height : 768;
  // zulp reads what it writes out from the backing store: the display keeps no copy of what it presented.
  auto display = std::make_shared<display::HeadlessDisplay>(width, height, SpaceForDepth(options.depth), false);
  if (display->InitCheck() != B_OK) {
    std::fprintf(stderr, "zulp: cannot make a %dx%d screen: %s\n", width, height, strerror_status(display->InitCheck()));
    return nullptr;
  }
  const render::Surface& screen = display->Screen();
  if (image.IsValid()) {
    render::CopyPixels(screen, image.Box(), screen.Box(), image, image.Box());
  } else if (screen.space == B_RGB32) {
    PaintBuiltInPicture(screen);
  } else {
    render::PixelBuffer picture;
    if (picture.Allocate(width, height, B_RGB32) != B_OK) {
      std::fprintf(stderr, "zulp: not enough memory for a %dx%d screen\n", width, height);
      return nullptr;
    }
    PaintBuiltInPicture(picture.View());
    render::CopyPixels(screen, screen.Box(), screen.Box(), picture.View(), picture.View().Box());
  }
  return display;
}

}  // namespace

int RunSaverHeadless(const Options& options, HostSession& session, const ScreenContents& contents) {
  auto display = MakeScreen(options, contents);
  if (!display) return 1;
  const int32 width = display->Screen().width, height = display->Screen().height;
  const color_space space = display->ScreenColorSpace();
  display::Install(display);

  PeriodEnding ending;
  FrameLog log;
  log.stopAfter = options.frames.value_or(-1);
  log.recordFolder = options.record;
  log.every = options.every;
  log.ending = &ending;
  if (log.stopAfter > 0 && log.captured.Allocate(width, height, space) != B_OK) {
    std::fprintf(stderr, "zulp: not enough memory for a %dx%d frame\n", width, height);
    return 1;
  }
  if (!options.record.empty()) {
    std::error_code failed;
    std::filesystem::create_directories(options.record, failed);
    if (failed) {
      std::fprintf(stderr, "zulp: cannot create '%s': %s\n", options.record.c_str(), failed.message().c_str());
      return 2;
    }
  }

  // From here on a stop signal is an event: the period is ended in order.
  StopSignals::Block();
  auto* window = new BWindow(BRect(0, 0, float(width - 1), float(height - 1)), "Zulp");
  auto* view = new BView(window->Bounds(), "saver", B_FOLLOW_ALL, B_WILL_DRAW);
  view->SetViewColor(0, 0, 0, 0);  // the module's own black, should the window redraw it
  window->AddChild(view);
  window->SetFrameObserver([&log](const render::Surface& frame, const BRegion&) { Observe(log, frame); });

  // Without a time or a frame count, a few seconds; with --frames alone, as long as it takes.
  std::optional<double> seconds = options.seconds;
  if (!seconds && !options.frames) seconds = 3.0;
  const PeriodOutcome period = RunSavingPeriod(session, options, view, log.stats, ending, seconds);
  int signal = period.signal;

  std::string error;
  const bool saved = session.Finish(error);
  if (!saved) std::fprintf(stderr, "zulp: %s\n", error.c_str());

  int status = saved ? 0 : 1;
  const std::string out = HeadlessOutPath(options);
  if (!out.empty() && !signal) {
    // The window's thread may be drawing; the frame is read under its lock.
    const bool locked = window->Lock();
    const render::Surface& frame = log.haveCapture ? log.captured.View() : window->BackingStore();
    if (!WriteOutPicture(out, frame, signal)) status = 1;
    if (locked) window->Unlock();
  }
  if (!log.recordError.empty() && !signal) {
    std::fprintf(stderr, "zulp: recording stopped: %s\n", log.recordError.c_str());
    status = 1;
  }

  if (!signal) signal = StopSignals::Take();
  if (!signal) {
    std::printf("%" PRId64 " frames in %.2f s (%.1f fps), radius %g, %dx%d screen at %d bits, seed %u",
                log.stats.Frames(), log.stats.Seconds(), log.stats.OverallRate(), session.Radius(), width, height,
                options.depth != 0 ? options.depth : 32, period.seed);
    if (!options.record.empty()) std::printf(", %" PRId64 " frames recorded in %s", log.recorded, options.record.c_str());
    std::printf("\n");
  }
  if (options.stats) log.stats.Print();
  std::fflush(stdout);

  return EndRun(window, signal, status);
}

int RunConfigHeadless(const Options& options, HostSession& session, const ScreenContents& contents) {
  auto display = MakeScreen(options, contents);
  if (!display) return 1;
  display::Install(display);

  StopSignals::Block();
  session.Initialize(HostSession::Use::Configuring);
  int status = 0;
  int signal = 0;
  {
    Preferences preferences(session, Preferences::kWindowBounds, nullptr);
    // The preview's view right after frame N, taken on the drawing thread.
    const render::HalfOpenBox previewBox = render::HalfOpenBox::FromRect(Preferences::kPreviewFrame);
    PeriodEnding ending;
    FrameLog log;
    log.stopAfter = options.previewOut.empty() ? 0 : options.frames.value_or(50);
    log.ending = &ending;
    if (log.stopAfter > 0 && log.captured.Allocate(previewBox.Width(), previewBox.Height(), SpaceForDepth(options.depth)) != B_OK) {
      std::fprintf(stderr, "zulp: not enough memory for the preview\n");
      return 1;
    }
    log.captureBox = previewBox;
    preferences.Window().SetFrameObserver([&log](const render::Surface& frame, const BRegion&) { Observe(log, frame); });
    log.stats.Begin();
    preferences.Open();
    if (log.stopAfter > 0) {
      signal = StopSignals::WaitForEnd(ending.Descriptor(), std::nullopt,
                                       [&log] { return log.stats.NoFramesAfter(log.stopAfter); });
    }
    // The panel as it stands, read under the window's lock.
    if (!signal && preferences.Window().Lock()) {
      preferences.Window().UpdateIfNeeded();
      if (!WriteOutPicture(HeadlessOutPath(options), Crop(preferences.Window().BackingStore(), Preferences::kPanelFrame),
                           signal)) {
        status = 1;
      }
      preferences.Window().Unlock();
    }
    preferences.Close();
    if (!signal && log.stopAfter > 0) {
      const render::Surface shown = log.haveCapture ? log.captured.View()
                                                    : Crop(preferences.Window().BackingStore(), Preferences::kPreviewFrame);
      if (!WriteOutPicture(options.previewOut, shown, signal)) status = 1;
    }
  }
  std::string error;
  if (!session.Finish(error)) {
    std::fprintf(stderr, "zulp: %s\n", error.c_str());
    status = 1;
  }
  return EndRun(nullptr, signal, status);
}

}  // namespace host
