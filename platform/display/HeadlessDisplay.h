// A display in memory: a virtual main screen of a given size, colour space
// and contents, and windows whose presented pixels can be read back where
// they keep a copy of them.
#pragma once

#include "Display.h"
#include "PixelBuffer.h"

namespace display {

// Takes every frame at once: no interval, always ready, no fills, no memory lent.
class HeadlessWindow final : public DisplayWindow {
 public:
  explicit HeadlessWindow(bool keepPresented = true) : fKeepPresented(keepPresented) {}
  void Show() override {}
  void Hide() override {}
  void Present(const render::Surface& backing, const render::BoxList& dirty) override;
  [[nodiscard]] bigtime_t PresentInterval() const override { return 0; }
  [[nodiscard]] bool ReadyToPresent() override { return true; }
  [[nodiscard]] bool TellsWhenReady() const override { return true; }
  [[nodiscard]] bool Unseen(bigtime_t) const override { return false; }  // every frame is kept
  [[nodiscard]] bool PresentsFills() const override { return false; }
  void PresentFill(const render::Surface&, const render::BoxList&, uint32) override {}
  [[nodiscard]] render::Surface SharedBacking(color_space) override { return {}; }
  [[nodiscard]] int EventDescriptor() const override { return -1; }
  bool NextEvent(InputEvent&) override { return false; }

  // What has been presented so far (empty before the first presentation, and
  // always where the window keeps no copy).
  [[nodiscard]] const render::Surface& Presented() const { return fFront.View(); }

 private:
  bool fKeepPresented;
  render::PixelBuffer fFront;
};

class HeadlessDisplay final : public Display {
 public:
  // The screen starts black; InitCheck tells whether it could be made. With
  // keepPresented false, windows keep no copy of what they present (a frame's
  // worth of memory and a copy of every frame less), for callers that read
  // the backing store.
  HeadlessDisplay(int32 width, int32 height, color_space space, bool keepPresented = true);

  [[nodiscard]] status_t InitCheck() const { return fStatus; }
  [[nodiscard]] BRect ScreenFrame() const override;
  [[nodiscard]] color_space ScreenColorSpace() const override { return fSpace; }
  status_t CaptureScreen(const render::Surface& into, BRect area) override;
  std::unique_ptr<DisplayWindow> OpenWindow(BRect frame, const char* title) override;

  // The screen's pixels, to set its contents.
  [[nodiscard]] const render::Surface& Screen() const { return fScreen.View(); }

 private:
  render::PixelBuffer fScreen;
  color_space fSpace;
  status_t fStatus;
  bool fKeepPresented;
};

}  // namespace display
