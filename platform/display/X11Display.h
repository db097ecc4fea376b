// The X11 back end: the main screen is the area of the X screen that the
// host's window covers, with (0, 0) at that area's top-left corner, so that
// the view's coordinates are the screen's. Its pixels are captured from the
// root window (or from a pixmap someone filled for us), and windows present
// the changed part of their backing store with MIT-SHM where the server
// offers it. Its parts (the connection and its errors, visuals, the shared
// image, input, the window) are in x11/.
#pragma once

#include "Display.h"

#include <memory>
#include <mutex>
#include <string>

namespace display {

namespace x11 {
struct Connection;
class ServerImage;
}  // namespace x11

class X11Display final : public Display {
 public:
  // Opens the display named by $DISPLAY; null with a one-line message.
  static std::shared_ptr<X11Display> Open(std::string& error);
  ~X11Display() override;

  // The root window's frame, and the frame of any window, in root coordinates.
  [[nodiscard]] BRect RootFrame() const;
  bool WindowFrame(unsigned long window, BRect& frame, std::string& error) const;
  [[nodiscard]] unsigned long RootWindowId() const;

  // The part of the root window that is the main screen, and the colour
  // space the module runs in (the visual's unless set).
  void SetScreenArea(BRect rootArea);
  void SetColorSpace(color_space space);
  // Takes the screen's pictures from a drawable (a pixmap) instead of the root.
  void SetScreenSource(unsigned long drawable);
  // Takes them from a picture instead, placed at the screen's top-left and
  // black beyond it; the caller keeps its pixels alive while the display is used.
  void SetScreenPicture(const render::Surface& picture);
  // A pixmap of the screen area's size and the display's depth, for a helper to fill.
  unsigned long CreateScreenPixmap();

  [[nodiscard]] BRect ScreenFrame() const override;
  [[nodiscard]] color_space ScreenColorSpace() const override;
  status_t CaptureScreen(const render::Surface& into, BRect area) override;
  // A new top-level window at the given frame, in root coordinates.
  std::unique_ptr<DisplayWindow> OpenWindow(BRect frame, const char* title) override;
  // As OpenWindow, with the reason in `error` when no window could be had.
  std::unique_ptr<DisplayWindow> OpenWindow(BRect frame, const char* title, std::string& error);
  std::unique_ptr<DisplayWindow> OpenFullscreenWindow(const char* title, std::string& error);
  // A window someone else made: the root, or one given by its id.
  std::unique_ptr<DisplayWindow> AdoptWindow(unsigned long window, std::string& error);

 private:
  // The size of the image a capture goes through, band by band.
  static constexpr size_t kCaptureBandBytes = size_t(1) << 20;

  X11Display() = default;
  // Reads `rows` rows of the source from (left, top) into the image.
  bool GetBand(x11::ServerImage& image, int32 left, int32 top, int32 rows);
  std::unique_ptr<DisplayWindow> MakeWindow(unsigned long adopted, BRect frame, const char* title, bool fullscreen,
                                            std::string& error);

  std::unique_ptr<x11::Connection> fMain;
  mutable std::mutex fLock;
  BRect fArea;
  color_space fSpace = B_NO_COLOR_SPACE;
  unsigned long fSource = 0;
  render::Surface fPicture;
};

}  // namespace display
