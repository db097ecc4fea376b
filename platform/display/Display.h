// What the platform layer needs of a display: the main screen (its frame,
// colour space and pixels) and windows to present pixels in, with the input
// they receive. Back ends: headless (memory), X11 and Wayland.
#pragma once

#include "BoxList.h"
#include "GraphicsDefs.h"
#include "Rect.h"
#include "Surface.h"

#include <memory>

namespace display {

struct InputEvent {
  // WindowLost: the display window is gone (destroyed by its owner); nothing
  // more can be shown in it.
  enum class Kind { MouseDown, MouseUp, MouseMoved, KeyDown, CloseRequested, Exposed, WindowLost };
  Kind kind = Kind::MouseMoved;
  BPoint where;            // window coordinates
  uint32 buttons = 0;      // B_PRIMARY_MOUSE_BUTTON, ...
  char bytes[8] = {};      // KeyDown: the character, UTF-8, or one of the B_* key codes
  uint32 modifiers = 0;
  BRect area;              // Exposed: the part of the window to show again
};

class DisplayWindow {
 public:
  virtual ~DisplayWindow() = default;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Presents the dirty part of the backing store. It never waits for the
  // display without a bound: what the display cannot take yet is kept and
  // sent with the next present.
  virtual void Present(const render::Surface& backing, const render::BoxList& dirty) = 0;
  // How often the window presents at most. 0: at every Sync (memory, where
  // every frame is kept exactly). A window on a screen gives the screen's
  // refresh period, and then what Sync promises is this: the frame's drawing
  // is in the backing store when it returns, and reaches the screen with the
  // next present, which sends the union of what changed since the last one.
  // Presents come at most once a period on average; the last change of a
  // burst is presented at the latest a period and a half after the present
  // before it.
  [[nodiscard]] virtual bigtime_t PresentInterval() const { return 0; }
  // Whether a present now would go out at once, without waiting for the
  // display. The drawing thread presents only then; otherwise the window's
  // own thread presents a little later.
  [[nodiscard]] virtual bool ReadyToPresent() { return true; }
  // Whether the window can show an area of one value as a fill, without
  // sending its pixels.
  [[nodiscard]] virtual bool PresentsFills() const { return false; }
  // Only where PresentsFills: shows the boxes, every pixel of which holds
  // `value` (as stored in the backing store's colour space), as a fill.
  // Called right before the Present of the same round, whose dirty boxes it
  // does not overlap.
  virtual void PresentFill(const render::Surface& backing, const render::BoxList& boxes, uint32 value) {}
  // Memory of the display's own that can serve as a backing store in the
  // given colour space, so that presenting copies nothing; empty when there is none.
  [[nodiscard]] virtual render::Surface SharedBacking(color_space space) { return {}; }
  // A descriptor that becomes readable when display events are pending, or -1.
  [[nodiscard]] virtual int EventDescriptor() const { return -1; }
  // Takes the next pending event; false when there is none.
  virtual bool NextEvent(InputEvent& event) { return false; }
};

class Display {
 public:
  virtual ~Display() = default;
  [[nodiscard]] virtual BRect ScreenFrame() const = 0;
  [[nodiscard]] virtual color_space ScreenColorSpace() const = 0;
  // Copies the given part of the screen into the surface's top-left corner,
  // converting to the surface's colour space.
  virtual status_t CaptureScreen(const render::Surface& into, BRect area) = 0;
  virtual std::unique_ptr<DisplayWindow> OpenWindow(BRect frame, const char* title) = 0;
};

// Makes a display the current one, for every BScreen and BWindow made after.
void Install(std::shared_ptr<Display> display);

// The current display. Until one is installed: a headless 1024 x 768 B_RGB32 screen.
[[nodiscard]] std::shared_ptr<Display> Current();

}  // namespace display
