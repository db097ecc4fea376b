// A display in memory: a virtual main screen of a given size, colour space
// and contents, and windows whose presented pixels can be read back.
#pragma once

#include "Display.h"
#include "PixelBuffer.h"

namespace display {

class HeadlessWindow final : public DisplayWindow {
 public:
  explicit HeadlessWindow(bool keepPresented = true) : fKeepPresented(keepPresented) {}
  void Show() override { fShown = true; }
  void Hide() override { fShown = false; }
  void Present(const render::Surface& backing, const render::BoxList& dirty) override;

  [[nodiscard]] bool IsShown() const { return fShown; }
  // What has been presented so far (empty before the first presentation, and
  // always where the window keeps no copy).
  [[nodiscard]] const render::Surface& Presented() const { return fFront.View(); }

 private:
  bool fKeepPresented;
  render::PixelBuffer fFront;
  bool fShown = false;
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
