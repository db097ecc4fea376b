// A window on a Wayland compositor. Three kinds: a window of its own size
// (an xdg toplevel, decorated by the compositor where it offers that), and a
// saver over a whole output: an overlay layer surface where the compositor
// offers the layer shell (above panels and bars, with the keyboard to
// itself), else an xdg toplevel full screen on the output.
//
// Its pixels are the output's own: a window over a scaled output has a
// buffer of the output's size in pixels, shown at the surface's size (the
// buffer scale for a whole factor, a viewport for a fractional one), so that
// the picture stays crisp and aligned. Pixels go through two shared-memory
// buffers taken in turn, each brought up to date only where it is behind;
// only what changed is damaged. Presenting follows the compositor's frame
// callbacks: the window is ready to present once the last frame is shown
// and a buffer is free.
//
// Every call, and the reading of the connection, comes with the window's
// lock held, so one thread at a time uses the connection once the window is
// made; a display serves one window at a time. While a thread other than
// the window's own presents (a saver's animation), that thread reads the
// connection each time it asks whether the window is ready, and the frame
// callbacks and releases it finds there wake nobody: the window's thread
// sleeps until that thread hands it input, or has not read for a while.
#pragma once

#include "BoxList.h"
#include "Display.h"
#include "WaylandBuffer.h"
#include "WaylandInput.h"

#include <string>
#include <thread>

struct wl_callback;
struct wl_array;
struct wl_surface;
struct wp_fractional_scale_v1;
struct wp_viewport;
struct xdg_surface;
struct xdg_toplevel;
struct zwlr_layer_surface_v1;
struct zxdg_toplevel_decoration_v1;

namespace display::wayland {

class Connection;
struct Output;

class WaylandWindow final : public DisplayWindow {
 public:
  enum class Kind { Window, FullScreen };

  WaylandWindow() = default;
  ~WaylandWindow() override;

  // A window of `width` x `height` pixels, or over the whole of `output`,
  // whose size it then takes. False with a one-line message.
  bool Make(Connection& connection, const Output* output, int32 width, int32 height, const char* title, Kind kind,
            color_space space, std::string& error);
  [[nodiscard]] int32 Width() const { return fWidth; }
  [[nodiscard]] int32 Height() const { return fHeight; }
  // Whether it is a layer surface (else an xdg toplevel).
  [[nodiscard]] bool IsLayer() const { return fLayer != nullptr; }

  void Show() override;
  void Hide() override;
  void Present(const render::Surface& backing, const render::BoxList& dirty) override;
  // The refresh period of the output: the pace the frame callbacks come at.
  [[nodiscard]] bigtime_t PresentInterval() const override { return fRefreshPeriod; }
  bool ReadyToPresent() override;
  // The frame callback and the buffer's release come as events of the connection.
  [[nodiscard]] bool TellsWhenReady() const override { return true; }
  // A compositor shows a frame within a refresh or two on an output that is
  // on; one that has not for a second shows none (the output is off, or the
  // surface hidden), and tells when it does with the frame's callback.
  [[nodiscard]] bool Unseen(bigtime_t now) const override {
    return fShown && !fLost && fFrame != nullptr && now - fFrameSent >= kUnseenAfter;
  }
  static constexpr bigtime_t kUnseenAfter = 1000000;
  // Wayland has no fills: a filled area goes as pixels.
  [[nodiscard]] bool PresentsFills() const override { return false; }
  void PresentFill(const render::Surface&, const render::BoxList&, uint32) override {}
  [[nodiscard]] render::Surface SharedBacking(color_space) override { return {}; }
  [[nodiscard]] int EventDescriptor() const override;
  bool NextEvent(InputEvent& event) override;

 private:
  static void Configure(void* data, xdg_surface* surface, uint32_t serial);
  static void ToplevelConfigure(void* data, xdg_toplevel*, int32_t width, int32_t height, wl_array*);
  static void ToplevelClose(void* data, xdg_toplevel*);
  static void LayerConfigure(void* data, zwlr_layer_surface_v1* surface, uint32_t serial, uint32_t width,
                             uint32_t height);
  static void LayerClosed(void* data, zwlr_layer_surface_v1*);
  static void PreferredScale(void* data, wp_fractional_scale_v1*, uint32_t scale);
  static void FrameDone(void* data, wl_callback* callback, uint32_t);

  // The role of a saver over the output: a layer surface where offered.
  void MakeLayer(const Output* output);
  void MakeToplevel(const Output* output, int32 width, int32 height, const char* title, Kind kind);
  // Sizes the buffer after the output's pixels, and shows it at the
  // configured size: false when there is no size.
  bool FitOutput(const Output* output, std::string& error);
  // Shows buffers of `width` x `height` pixels over a surface of the shown
  // size: at a whole factor, or through a viewport; false where neither can.
  bool ShowBuffersOver(int32 width, int32 height, int32 shownWidth, int32 shownHeight);
  void Lose(bool displayGone);
  bool TakeEvent(InputEvent& event);
  [[nodiscard]] bool FreeToPresent() const;
  // On the presenting thread: reads the connection, the window's thread
  // leaving it to this one, and wakes the window's thread for what came.
  void ReadForWindowThread();
  // On the window's thread, once a round while the presenting thread reads:
  // takes the connection back once that thread has not read for a while.
  void TakeHandOver();
  void ArmHandOver(bigtime_t at, bool forInput);
  // How long the presenting thread may go without reading before the window's thread reads again.
  [[nodiscard]] bigtime_t QuietTime() const;
  void MakeWaitSet();
  // Puts the connection in the wait set, or takes it out; false when epoll would not.
  bool WatchConnection(bool watch);

  Connection* fConnection = nullptr;
  wl_surface* fSurface = nullptr;
  xdg_surface* fShellSurface = nullptr;
  xdg_toplevel* fToplevel = nullptr;
  zxdg_toplevel_decoration_v1* fDecoration = nullptr;
  zwlr_layer_surface_v1* fLayer = nullptr;
  wp_viewport* fViewport = nullptr;
  wp_fractional_scale_v1* fFractional = nullptr;
  wl_callback* fFrame = nullptr;  // the callback of the last frame, until it is shown
  bigtime_t fFrameSent = 0;       // when that frame was committed
  int32 fWidth = 0, fHeight = 0;  // the buffer's, in pixels
  int32 fConfiguredWidth = 0, fConfiguredHeight = 0;  // the surface's, in its own coordinates
  uint32 fPreferredScale = 0;  // in 120ths, when the compositor tells one
  bool fConfigured = false;
  bool fShown = false;
  bool fLost = false, fLostTold = false, fReadThisRound = false;
  bigtime_t fRefreshPeriod = 16667;
  Buffer fBuffers[2];
  render::BoxList fBehind[2];  // where each buffer is behind the backing store
  render::BoxList fScratch;
  SeatInput fInput;
  // What the window's thread waits on: the connection while it reads it,
  // and the hand-over timer.
  int fWaitSet = -1;
  int fHandOver = -1;  // a timerfd: input handed over, or the presenting thread gone quiet
  std::thread::id fEventThread;  // the window's thread, once it has taken events
  bool fPresenterReads = false;
  bool fHandOverForInput = false;
  bigtime_t fLastPresenterRead = 0, fHandOverDue = 0;
};

}  // namespace display::wayland
