// What the platform layer needs of a display: the main screen (its frame,
// colour space and pixels) and windows to present pixels in, with the input
// they receive. Back ends: headless (memory, here), X11 (x11/) and Wayland
// (wayland/), each with one public header.
#pragma once

#include "BoxList.h"
#include "GraphicsDefs.h"
#include "Rect.h"
#include "Surface.h"

#include <memory>
#include <mutex>
#include <string>

namespace display {

struct InputEvent {
  // WindowLost: the display window is gone (destroyed by its owner, or the
  // connection to the display is); nothing more can be shown in it.
  // Resized: its owner gave a window the display window draws in whole
  // another size; the window still draws at the size it was made for.
  enum class Kind { MouseDown, MouseUp, MouseMoved, KeyDown, CloseRequested, Exposed, WindowLost, Resized };
  Kind kind = Kind::MouseMoved;
  BPoint where;            // window coordinates
  uint32 buttons = 0;      // B_PRIMARY_MOUSE_BUTTON, ...
  char bytes[8] = {};      // KeyDown: the character, UTF-8, or one of the B_* key codes
  uint32 modifiers = 0;    // B_SHIFT_KEY, B_CONTROL_KEY, ... held with a key
  BRect area;              // Exposed: the part of the window to show again
  bool displayGone = false;  // WindowLost: the connection to the display is gone, not only the window
};

// Every function is pure: a window that wraps another says for itself how
// it presents, and cannot pass on the wrapped window's pace by forgetting one.
class DisplayWindow {
 public:
  virtual ~DisplayWindow() = default;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  // Presents the dirty part of the backing store. Called when
  // ReadyToPresent said so (or for a window that presents every frame);
  // it never waits for the display.
  virtual void Present(const render::Surface& backing, const render::BoxList& dirty) = 0;
  // How often the window presents at most. 0: at every Sync (memory, where
  // every frame is kept exactly). A window on a screen gives the screen's
  // refresh period, and then what Sync promises is this: the frame's drawing
  // is in the backing store when it returns, and reaches the screen with the
  // next present, which sends the union of what changed since the last one.
  // Presents come at most once a period on average; the last change of a
  // burst is presented at the latest a period and a half after the present
  // before it, or as soon after as the display is ready.
  [[nodiscard]] virtual bigtime_t PresentInterval() const = 0;
  // Whether a present now would go out at once, without waiting for the
  // display (it has shown the last frame and has room for the next).
  // Nothing is presented before it is; a window whose display is gone is
  // always ready, and presents nothing.
  [[nodiscard]] virtual bool ReadyToPresent() = 0;
  // Whether the moment the window becomes ready comes as one of its events
  // (a frame shown, a buffer released), so that nobody need look again
  // before it; otherwise the window's thread looks again now and then.
  [[nodiscard]] virtual bool TellsWhenReady() const = 0;
  // Whether the display has shown none of the window's frames for long
  // enough to tell that it shows none now (its output is off, or the window
  // is hidden from view): what is drawn meanwhile, nobody sees.
  [[nodiscard]] virtual bool Unseen(bigtime_t now) const = 0;
  // Whether the window can show an area of one value as a fill, without
  // sending its pixels.
  [[nodiscard]] virtual bool PresentsFills() const = 0;
  // Only where PresentsFills: shows the boxes, every pixel of which holds
  // `value` (as stored in the backing store's colour space), as a fill.
  // Called right before the Present of the same round, whose dirty boxes it
  // does not overlap.
  virtual void PresentFill(const render::Surface& backing, const render::BoxList& boxes, uint32 value) = 0;
  // Memory of the display's own that can serve as a backing store in the
  // given colour space, so that presenting copies nothing; empty when there is none.
  [[nodiscard]] virtual render::Surface SharedBacking(color_space space) = 0;
  // A descriptor that becomes readable when display events are pending, or -1.
  [[nodiscard]] virtual int EventDescriptor() const = 0;
  // Takes the next pending event; false when there is none.
  virtual bool NextEvent(InputEvent& event) = 0;
};

class Display {
 public:
  virtual ~Display() = default;
  [[nodiscard]] virtual BRect ScreenFrame() const = 0;
  [[nodiscard]] virtual color_space ScreenColorSpace() const = 0;
  // Copies the given part of the screen into the surface's top-left corner,
  // converting to the surface's colour space. On failure the surface is
  // black and the reason is kept for TakeCaptureProblem.
  virtual status_t CaptureScreen(const render::Surface& into, BRect area) = 0;
  virtual std::unique_ptr<DisplayWindow> OpenWindow(BRect frame, const char* title) = 0;

  // Why the last capture that failed did, once; empty when none failed since.
  [[nodiscard]] std::string TakeCaptureProblem();

 protected:
  void NoteCaptureProblem(const std::string& problem);

 private:
  std::mutex fProblemLock;
  std::string fCaptureProblem;
};

// Makes a display the current one, for every BScreen and BWindow made after.
void Install(std::shared_ptr<Display> display);

// The current display. Until one is installed: a headless 1024 x 768 B_RGB32 screen.
[[nodiscard]] std::shared_ptr<Display> Current();

}  // namespace display
