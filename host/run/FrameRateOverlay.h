// The frame-rate line of --fps: a display window around another that shows
// a line of text in the lower-left corner on what it presents, never in the
// backing store. It keeps a copy of what it presents (the backing store with
// the line drawn over it), so the window it wraps never lends its memory as
// the backing store; it presents at the wrapped window's pace, fills as
// fills. SetText is safe from any thread.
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

  void SetText(const char* text);
  [[nodiscard]] std::string Text() const;

  void Show() override { fInner->Show(); }
  void Hide() override { fInner->Hide(); }
  void Present(const render::Surface& backing, const render::BoxList& dirty) override;
  [[nodiscard]] bigtime_t PresentInterval() const override { return fInner->PresentInterval(); }
  [[nodiscard]] bool ReadyToPresent() override { return fInner->ReadyToPresent(); }
  [[nodiscard]] bool TellsWhenReady() const override { return fInner->TellsWhenReady(); }
  [[nodiscard]] bool Unseen(bigtime_t now) const override { return fInner->Unseen(now); }
  [[nodiscard]] bool PresentsFills() const override { return fInner->PresentsFills(); }
  // The fill goes on, and into the copy; the present that follows, in the
  // same round, draws the line again over it.
  void PresentFill(const render::Surface& backing, const render::BoxList& boxes, uint32 value) override;
  // Never the wrapped window's memory: the line is drawn on what is presented.
  [[nodiscard]] render::Surface SharedBacking(color_space) override { return {}; }
  [[nodiscard]] int EventDescriptor() const override { return fInner->EventDescriptor(); }
  bool NextEvent(display::InputEvent& event) override { return fInner->NextEvent(event); }

 private:
  // Makes the copy the backing store's size; false when there is no memory for it.
  bool Fit(const render::Surface& backing);

  std::unique_ptr<display::DisplayWindow> fInner;
  render::PixelBuffer fShown;     // what is presented: the backing store, the line over it
  render::HalfOpenBox fLineBox;   // where the line was drawn last
  mutable std::mutex fTextLock;
  char fText[64] = {};  // not a std::string: presenting allocates nothing
};

}  // namespace host
