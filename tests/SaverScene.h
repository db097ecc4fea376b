// A headless screen with a window and a host view covering it, as the host
// sets them up for a saving period: shared by the tests and the benchmarks.
// The screen's pixel at (x, y) has the colour (x, y, 200) (each mod 256), so
// that any pixel shows where on the screen it came from.
#pragma once

#include "HeadlessDisplay.h"
#include "Painter.h"
#include "PixelBuffer.h"
#include "Screen.h"
#include "View.h"
#include "Window.h"

#include <memory>

struct SaverScene {
  SaverScene(int32 width, int32 height, color_space space)
      : display(std::make_shared<display::HeadlessDisplay>(width, height, space)) {
    render::PixelBuffer picture;
    if (display->InitCheck() == B_OK && picture.Allocate(width, height, B_RGB32) == B_OK) {
      for (int32 y = 0; y < height; ++y)
        for (int32 x = 0; x < width; ++x)
          reinterpret_cast<uint32*>(picture.View().Row(y))[x] =
              0xff000000u | uint32(x & 255) << 16 | uint32(y & 255) << 8 | 200;
      render::CopyPixels(display->Screen(), picture.View().Box(), picture.View().Box(), picture.View(),
                         picture.View().Box());
    }
    display::Install(display);
    window = new BWindow(BRect(0, 0, float(width - 1), float(height - 1)), "saver scene");
    view = new BView(window->Bounds(), "host view", B_FOLLOW_ALL, B_WILL_DRAW);
    view->SetViewColor(0, 0, 0, 0);
    window->AddChild(view);
  }
  ~SaverScene() {
    window->Quit();
    delete window;
    display::Install(nullptr);
  }
  SaverScene(const SaverScene&) = delete;
  SaverScene& operator=(const SaverScene&) = delete;

  // A snapshot of the screen, as module_start_saving takes it.
  [[nodiscard]] BBitmap* Snapshot() const {
    BScreen screen;
    auto* snapshot = new BBitmap(screen.Frame(), screen.ColorSpace(), true);
    _get_screen_bitmap_(snapshot, screen.Frame(), true);
    return snapshot;
  }

  std::shared_ptr<display::HeadlessDisplay> display;
  BWindow* window = nullptr;
  BView* view = nullptr;
};
