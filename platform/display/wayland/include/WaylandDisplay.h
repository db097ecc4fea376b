// The Wayland back end: the main screen is the window's area (the whole
// output when full screen), shown as the picture its owner gives (see
// ScreenPicture), which the wlroots compositors let us copy from the output
// (CaptureOutput). Windows are xdg toplevels, and savers over a whole
// output overlay layer surfaces where the compositor offers them; one
// window at a time. The outputs are followed as they come and go. This is
// the back end's one public header; its parts (the connection, buffers,
// input, capture, the window) are beside it in wayland/.
#pragma once

#include "Display.h"
#include "PixelBuffer.h"
#include "ScreenPicture.h"

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace display {

namespace wayland {
class Connection;
}  // namespace wayland

class WaylandDisplay final : public Display {
 public:
  // Connects to $WAYLAND_DISPLAY; null with a one-line message.
  static std::shared_ptr<WaylandDisplay> Open(std::string& error);
  ~WaylandDisplay() override;

  // The outputs there are now, in the order they came: their names as the
  // compositor names them (one without a name: "output N"), their sizes in
  // pixels as they show, and their scales.
  struct OutputLook {
    std::string name;
    int32 width = 0, height = 0;
    int32 scale = 1;
  };
  [[nodiscard]] std::vector<OutputLook> Outputs() const;
  // Chooses the output windows go full screen on, and whose size and pace
  // they take: by name, or the first when empty. False with a message.
  bool ChooseOutput(const std::string& name, std::string& error);
  [[nodiscard]] std::string OutputName() const;
  // The chosen output's size in pixels, as it shows.
  [[nodiscard]] BRect OutputFrame() const;
  // Copies what the chosen output shows into a B_RGB32 picture of its size,
  // upright as it shows (turned back where the output is turned); false with
  // the reason where the compositor lets no client copy it.
  bool CaptureOutput(render::PixelBuffer& into, std::string& why);
  // Whether the compositor lets clients copy its outputs at all; false with the reason.
  bool OffersScreenCopy(std::string& why) const;
  // Whether savers over an output are layer surfaces here (else full-screen toplevels).
  [[nodiscard]] bool OffersLayerShell() const;

  // The connection's descriptor, readable when the compositor sent
  // something, and the reading of it: how a watcher follows the outputs.
  // Dispatch is false once the connection is lost.
  [[nodiscard]] int Descriptor() const;
  bool Dispatch();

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
  [[nodiscard]] std::string NameOf(size_t index) const;

  std::unique_ptr<wayland::Connection> fConnection;
  mutable std::mutex fLock;
  size_t fOutput = 0;
  int32 fWidth = 0, fHeight = 0;
  color_space fSpace = B_RGB32;
  ScreenPicture fPicture;
};

}  // namespace display
