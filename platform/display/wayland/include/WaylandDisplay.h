// The Wayland back end: the main screen is the window's area (the whole
// output when full screen), shown as the picture its owner gives (see
// ScreenPicture): compositors let no client read the screen, so taking the
// picture is the host's part. Windows are xdg toplevels; one window at a
// time. This is the back end's one public header; its parts (the
// connection, buffers, input, the window) are beside it in wayland/.
#pragma once

#include "Display.h"
#include "ScreenPicture.h"

#include <memory>
#include <mutex>
#include <string>

namespace display {

namespace wayland {
class Connection;
}  // namespace wayland

class WaylandDisplay final : public Display {
 public:
  // Connects to $WAYLAND_DISPLAY; null with a one-line message.
  static std::shared_ptr<WaylandDisplay> Open(std::string& error);
  ~WaylandDisplay() override;

  // Chooses the output windows go full screen on, and whose size and pace
  // they take: by name, or the first when empty. False with a message.
  bool ChooseOutput(const std::string& name, std::string& error);
  [[nodiscard]] std::string OutputName() const;
  // The chosen output's size in pixels.
  [[nodiscard]] BRect OutputFrame() const;

  // The main screen's size and colour space (B_RGB32 unless set), and its picture.
  void SetScreenSize(int32 width, int32 height);
  void SetColorSpace(color_space space);
  void SetScreenPicture(const render::Surface& picture);

  [[nodiscard]] BRect ScreenFrame() const override;
  [[nodiscard]] color_space ScreenColorSpace() const override;
  status_t CaptureScreen(const render::Surface& into, BRect area) override;
  std::unique_ptr<DisplayWindow> OpenWindow(BRect frame, const char* title) override;
  // A window of the frame's size, with the reason in `error` when none could be had.
  std::unique_ptr<DisplayWindow> OpenWindow(BRect frame, const char* title, std::string& error);
  // A window full screen on the chosen output; `frame` is its size.
  std::unique_ptr<DisplayWindow> OpenFullscreenWindow(const char* title, BRect& frame, std::string& error);

 private:
  WaylandDisplay() = default;
  std::unique_ptr<DisplayWindow> MakeWindow(BRect frame, const char* title, bool fullscreen, BRect& made,
                                            std::string& error);

  std::unique_ptr<wayland::Connection> fConnection;
  mutable std::mutex fLock;
  size_t fOutput = 0;
  int32 fWidth = 0, fHeight = 0;
  color_space fSpace = B_RGB32;
  ScreenPicture fPicture;
};

}  // namespace display
