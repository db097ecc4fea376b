#include "Font.h"

namespace {

constexpr BFont kPlainFont(render::FontFace::Plain, 12.0f);
constexpr BFont kBoldFont(render::FontFace::Bold, 12.0f);

}  // namespace

const BFont* be_plain_font = &kPlainFont;
const BFont* be_bold_font = &kBoldFont;

float BFont::StringWidth(const char* text) const {
  return text != nullptr ? render::StringWidth(fFace, fSize, text) : 0.0f;
}

void BFont::GetHeight(font_height* height) const {
  if (height == nullptr) return;
  const render::FontMetrics metrics = render::Metrics(fFace, fSize);
  *height = {metrics.ascent, metrics.descent, metrics.leading};
}

void BFont::Assign(const BFont& other, uint32 mask) {
  if (mask & (B_FONT_FAMILY_AND_STYLE | B_FONT_FACE)) fFace = other.fFace;
  if (mask & B_FONT_SIZE) fSize = other.fSize;
}
