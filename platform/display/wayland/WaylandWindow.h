// A window on a Wayland compositor: an xdg toplevel, in a window of its own
// size or full screen on one output. Pixels go through two shared-memory
// buffers taken in turn, each brought up to date only where it is behind;
// only what changed is damaged. Presenting follows the compositor's frame
// callbacks: the window is ready to present once the last frame is shown
// and a buffer is free.
//
// Every call, and the reading of the connection, comes with the window's
// lock held, so one thread at a time uses the connection once the window is
// made; a display serves one window at a time.
#pragma once

#include "BoxList.h"
#include "Display.h"
#include "WaylandBuffer.h"
#include "WaylandInput.h"

#include <string>

struct wl_callback;
struct wl_array;
struct wl_surface;
struct xdg_surface;
struct xdg_toplevel;

namespace display::wayland {

class Connection;
struct Output;

class WaylandWindow final : public DisplayWindow {
 public:
  WaylandWindow() = default;
  ~WaylandWindow() override;

  // A window of `width` x `height` pixels; full screen on `output`, whose
  // size it then takes (0 x 0: the size the compositor gives). False with
  // a one-line message.
  bool Make(Connection& connection, const Output* output, int32 width, int32 height, const char* title,
            bool fullscreen, color_space space, std::string& error);
  [[nodiscard]] int32 Width() const { return fWidth; }
  [[nodiscard]] int32 Height() const { return fHeight; }

  void Show() override;
  void Hide() override;
  void Present(const render::Surface& backing, const render::BoxList& dirty) override;
  // The refresh period of the output: the pace the frame callbacks come at.
  [[nodiscard]] bigtime_t PresentInterval() const override { return fRefreshPeriod; }
  bool ReadyToPresent() override;
  // The frame callback and the buffer's release come as events of the connection.
  [[nodiscard]] bool TellsWhenReady() const override { return true; }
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
  static void FrameDone(void* data, wl_callback* callback, uint32_t);

  void Lose();
  bool TakeEvent(InputEvent& event);

  Connection* fConnection = nullptr;
  wl_surface* fSurface = nullptr;
  xdg_surface* fShellSurface = nullptr;
  xdg_toplevel* fToplevel = nullptr;
  wl_callback* fFrame = nullptr;  // the callback of the last frame, until it is shown
  int32 fWidth = 0, fHeight = 0;
  int32 fConfiguredWidth = 0, fConfiguredHeight = 0;
  bool fConfigured = false;
  bool fShown = false;
  bool fLost = false, fLostTold = false, fReadThisRound = false;
  bigtime_t fRefreshPeriod = 16667;
  Buffer fBuffers[2];
  render::BoxList fBehind[2];  // where each buffer is behind the backing store
  render::BoxList fScratch;
  SeatInput fInput;
};

}  // namespace display::wayland
