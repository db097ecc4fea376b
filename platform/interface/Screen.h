// The screen: its frame, colour space and colour map, and a copy of what it shows.
#pragma once

#include "Display.h"
#include "GraphicsDefs.h"
#include "InterfaceDefs.h"
#include "Rect.h"

#include <memory>

class BBitmap;

class BScreen {
 public:
  explicit BScreen(screen_id id = B_MAIN_SCREEN_ID);

  [[nodiscard]] bool IsValid() const;
  [[nodiscard]] BRect Frame() const;
  [[nodiscard]] color_space ColorSpace() const;
  // The colour map's index for a colour: B_TRANSPARENT_MAGIC_CMAP8 for
  // B_TRANSPARENT_32_BIT, else the nearest colour's.
  [[nodiscard]] uint8 IndexForColor(rgb_color color) const;
  [[nodiscard]] uint8 IndexForColor(uint8 red, uint8 green, uint8 blue, uint8 alpha = 255) const {
    return IndexForColor(make_color(red, green, blue, alpha));
  }

 private:
  std::shared_ptr<display::Display> fDisplay;
};

// Copies the part of the main screen inside frame into the bitmap, from its
// top-left corner, converting to the bitmap's colour space.
status_t _get_screen_bitmap_(BBitmap* bitmap, BRect frame, bool drawCursor);
