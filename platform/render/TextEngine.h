// Glyphs with FreeType, fonts found with fontconfig (DejaVu Sans and DejaVu
// Sans Bold), drawn anti-aliased against a given background colour in any
// colour space the layer draws in. Safe to use from several threads.
#pragma once

#include "GraphicsDefs.h"
#include "HalfOpenBox.h"
#include "Surface.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace render {

enum class FontFace { Plain, Bold };

struct FontMetrics {
  float ascent = 0;
  float descent = 0;
  float leading = 0;
};

// B_OK when both faces were found; else B_NAME_NOT_FOUND, with a message
// that names what to install.
status_t CheckFonts(std::string* problem);

// Text is drawn at whole pixel sizes from 1 to 512: a size is rounded to
// the nearest, and held within them.
[[nodiscard]] float StringWidth(FontFace face, float size, std::string_view utf8);
[[nodiscard]] FontMetrics Metrics(FontFace face, float size);

// Glyphs are kept once made, up to this many bytes in all, so that text
// drawn at ever new sizes cannot fill the memory.
inline constexpr size_t kGlyphCacheBytes = size_t(8) << 20;
[[nodiscard]] size_t CachedGlyphBytes();

// Draws the text with its baseline starting at (x, y), target coordinates.
// Each pixel is the text colour mixed with the background colour by the
// glyph's coverage; pixels the glyphs do not touch stay as they are.
// Returns the bounding box of what was drawn.
HalfOpenBox DrawString(const Surface& target, HalfOpenBox clip, FontFace face, float size, std::string_view utf8,
                       float x, float y, rgb_color text, rgb_color background);

}  // namespace render
