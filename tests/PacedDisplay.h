// A display whose windows present at most every 30 ms, as a screen does at
// its refresh rate, and record what each present sent; with `fills`, they
// draw solid areas as fills, as an X server does. A window is ready to
// present while `ready` says so, as a display that has shown the last frame,
// and shows nothing of it while `unseen` says so.
#pragma once

#include "Display.h"
#include "Region.h"
#include "TestSupport.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

class PacedDisplay final : public display::Display {
 public:
  explicit PacedDisplay(bool fills = false) : fFills(fills) {}
  struct Window final : public display::DisplayWindow {
    void Show() override {}
    void Hide() override {}
    void Present(const render::Surface& backing, const render::BoxList& dirty) override {
      std::lock_guard guard(lock);
      ++presents;
      if (!ready) ++presentsWhileBusy;
      sent = BRegion();
      for (const render::HalfOpenBox& box : dirty) {
        sent.Include(box);
        for (int32 y = box.top; y < box.bottom; ++y)
          for (int32 x = box.left; x < box.right; ++x)
            shown[size_t(y) * 64 + size_t(x)] = testing_support::PixelAt(backing, x, y);
      }
    }
    [[nodiscard]] bigtime_t PresentInterval() const override { return 30000; }
    [[nodiscard]] bool ReadyToPresent() override { return ready; }
    [[nodiscard]] bool TellsWhenReady() const override { return false; }
    [[nodiscard]] bool Unseen(bigtime_t) const override { return unseen; }
    [[nodiscard]] bool PresentsFills() const override { return fills; }
    void PresentFill(const render::Surface&, const render::BoxList& boxes, uint32 value) override {
      std::lock_guard guard(lock);
      ++fillPresents;
      filled = BRegion();
      fillValue = value;
      for (const render::HalfOpenBox& box : boxes) {
        filled.Include(box);
        for (int32 y = box.top; y < box.bottom; ++y)
          for (int32 x = box.left; x < box.right; ++x) shown[size_t(y) * 64 + size_t(x)] = value;
      }
    }
    [[nodiscard]] render::Surface SharedBacking(color_space) override { return {}; }
    [[nodiscard]] int EventDescriptor() const override { return -1; }
    bool NextEvent(display::InputEvent&) override { return false; }

    [[nodiscard]] int Presents() {
      std::lock_guard guard(lock);
      return presents;
    }

    bool fills = false;
    std::atomic<bool> ready{true};
    std::atomic<bool> unseen{false};  // as a display whose output is off
    std::mutex lock;
    int presents = 0;
    int presentsWhileBusy = 0;
    int fillPresents = 0;
    BRegion sent;
    BRegion filled;
    uint32 fillValue = 0;
    std::vector<uint32> shown = std::vector<uint32>(64 * 48, 0);
  };
  [[nodiscard]] BRect ScreenFrame() const override { return BRect(0, 0, 63, 47); }
  [[nodiscard]] color_space ScreenColorSpace() const override { return B_RGB32; }
  status_t CaptureScreen(const render::Surface&, BRect) override { return 0; }
  std::unique_ptr<display::DisplayWindow> OpenWindow(BRect, const char*) override {
    auto window = std::make_unique<Window>();
    window->fills = fFills;
    last = window.get();
    return window;
  }
  Window* last = nullptr;

 private:
  bool fFills;
};
