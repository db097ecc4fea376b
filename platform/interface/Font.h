// A font: a face (plain or bold) and a size in pixels.
#pragma once

#include "SupportDefs.h"
#include "TextEngine.h"

enum : uint32 {
  B_FONT_FAMILY_AND_STYLE = 0x01,
  B_FONT_SIZE = 0x02,
  B_FONT_SHEAR = 0x04,
  B_FONT_ROTATION = 0x08,
  B_FONT_SPACING = 0x10,
  B_FONT_ENCODING = 0x20,
  B_FONT_FACE = 0x40,
  B_FONT_FLAGS = 0x80,
  B_FONT_ALL = 0xff,
};

enum : uint16 {
  B_REGULAR_FACE = 0x0040,
  B_BOLD_FACE = 0x0020,
};

struct font_height {
  float ascent;
  float descent;
  float leading;
};

class BFont {
 public:
  constexpr BFont() = default;
  constexpr BFont(render::FontFace face, float size) : fFace(face), fSize(size) {}

  void SetSize(float size) { fSize = size; }
  [[nodiscard]] float Size() const { return fSize; }
  void SetFace(uint16 face) { fFace = (face & B_BOLD_FACE) ? render::FontFace::Bold : render::FontFace::Plain; }
  [[nodiscard]] uint16 Face() const { return fFace == render::FontFace::Bold ? B_BOLD_FACE : B_REGULAR_FACE; }
  [[nodiscard]] render::FontFace RenderFace() const { return fFace; }

  [[nodiscard]] float StringWidth(const char* text) const;
  void GetHeight(font_height* height) const;

  // Takes the properties of another font that the mask names.
  void Assign(const BFont& other, uint32 mask);
  bool operator==(const BFont&) const = default;

 private:
  render::FontFace fFace = render::FontFace::Plain;
  float fSize = 12.0f;
};

extern const BFont* be_plain_font;
extern const BFont* be_bold_font;
