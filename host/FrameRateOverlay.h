// The frame-rate line of --fps: a display window around another that shows
// a line of text in the lower-left corner on what it presents, never in the
// backing store. It keeps a copy of what it presents (the backing store with
// the line drawn over it), so the window it wraps never lends its memory as
// the backing store. SetText is safe from any thread.
#pragma once

#include "Display.h"
#include "PixelBuffer.h"

#include <memory>
#include <mutex>
#include <string>

namespace host {

class FrameRateOverlay final : public display::DisplayWindow {
 public:
  explicit FrameRateOverlay(std::unique_ptr<display::DisplayWindow> inner) : fInner(std::move(inner)) {}

  void SetText(const std::string& text);

  void Show() override { fInner->Show(); }
  void Hide() override { fInner->Hide(); }
  void Present(const render::Surface& backing, const render::BoxList& dirty) override;
  [[nodiscard]] int EventDescriptor() const override { return fInner->EventDescriptor(); }
  bool NextEvent(display::InputEvent& event) override { return fInner->NextEvent(event); }

 private:
  std::unique_ptr<display::DisplayWindow> fInner;
  render::PixelBuffer fShown;     // what is presented: the backing store, the line over it
  render::HalfOpenBox fLineBox;   // where the line was drawn last
  mutable std::mutex fTextLock;
  char fText[64] = {};  // not a std::string: presenting allocates nothing
};

}  // namespace host
