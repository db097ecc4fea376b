/*
 * Measures and draws UTF-8 text through one shared engine that holds the FreeType library, the two
 * faces and a cache of rendered glyphs. The public functions hold the engine's lock for as long as
 * they use a face or a glyph pointer, since the next request may change either. Text is decoded
 * one code point at a time; a glyph is rendered when first needed, then served from the cache, and
 * its advance moves the pen. Drawing turns coverage into stored pixel values through a table made
 * for each call.
 */
#include "TextEngine.h"

#include "Errors.h"
#include "PixelFormat.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <tuple>
#include <vector>

namespace render {
namespace {

struct Glyph {
  int32 left = 0;    // from the pen to the bitmap's left edge
  int32 top = 0;     // from the baseline up to the bitmap's top edge
  int32 width = 0;
  int32 height = 0;
  float advance = 0;
  // One byte per pixel, 0 to 255, in rows of exactly width bytes without padding.
  std::vector<uint8> coverage;
};

// What a glyph takes in the cache: its coverage, and about a map node besides.
size_t CostOf(const Glyph& glyph) { return glyph.coverage.size() + sizeof(Glyph) + 64; }

// The whole pixel size a font size is drawn at: sizes under one pixel, and
// sizes that are no number, at one; past 512, where a glyph's bitmap would
// grow past any use, at 512.
FT_UInt PixelSize(float size) {
  // Written as a negation because NaN fails every comparison and so must land here, not in lround.
  if (!(size >= 1.0f)) return 1;
  return FT_UInt(std::lround(std::min(size, 512.0f)));
}

class Engine {
 public:
  static Engine& Instance() {
    static Engine engine;
    return engine;
  }

  // Taken by the callers, not by the methods below; it must stay held while a returned face or
  // glyph is in use.
  std::mutex lock;

  status_t Status(std::string* problem) {
    if (problem != nullptr) *problem = fProblem;
    return fStatus;
  }

  // A FreeType face has one current size, so it is set again only when it differs from the last.
  // Null when the face did not load.
  FT_Face Face(FontFace face, FT_UInt pixels) {
    FT_Face handle = fFaces[face == FontFace::Bold ? 1 : 0];
    if (handle == nullptr) return nullptr;
    if (fSizes[face == FontFace::Bold ? 1 : 0] != pixels) {
      FT_Set_Pixel_Sizes(handle, 0, pixels);
      fSizes[face == FontFace::Bold ? 1 : 0] = pixels;
    }
    return handle;
  }

  // The pointer holds until the next call.
  const Glyph* GlyphFor(FontFace face, FT_UInt pixels, char32_t code) {
    // The key holds the rounded size, so 11.6 and 12.4 share the glyphs made at 12.
    const auto key = std::make_tuple(int(face), pixels, uint32(code));
    auto found = fGlyphs.find(key);
    if (found != fGlyphs.end()) return &found->second;
    FT_Face handle = Face(face, pixels);
    // The bitmap lands in the face's one glyph slot, which the next load overwrites, hence the
    // copy below. A failure is not cached and is tried again next time.
    if (handle == nullptr || FT_Load_Char(handle, code, FT_LOAD_RENDER | FT_LOAD_TARGET_NORMAL) != 0) {
      return nullptr;
    }
    const FT_GlyphSlot slot = handle->glyph;
    Glyph glyph;
    glyph.left = slot->bitmap_left;
    glyph.top = slot->bitmap_top;
    glyph.width = int32(slot->bitmap.width);
    glyph.height = int32(slot->bitmap.rows);
    // FreeType counts advances in 64ths of a pixel: 640 is 10 pixels.
    glyph.advance = float(slot->advance.x) / 64.0f;
    glyph.coverage.resize(size_t(glyph.width) * size_t(glyph.height));
    for (int32 row = 0; row < glyph.height; ++row) {
      // The slot's rows lie pitch bytes apart, which may differ from the width, so each is copied
      // by itself.
      std::memcpy(glyph.coverage.data() + size_t(row) * size_t(glyph.width),
                  slot->bitmap.buffer + ptrdiff_t(row) * slot->bitmap.pitch, size_t(glyph.width));
    }
    // Text drawn at ever new sizes or in ever new characters would grow
    // the cache without end: past its budget it starts again, empty.
    const size_t cost = CostOf(glyph);
    if (fCachedBytes + cost > kGlyphCacheBytes) {
      // Cleared before the insertion, so the new glyph survives; pointers handed out earlier do
      // not.
      fGlyphs.clear();
      fCachedBytes = 0;
    }
    fCachedBytes += cost;
    return &fGlyphs.emplace(key, std::move(glyph)).first->second;
  }

  size_t CachedBytes() const { return fCachedBytes; }

 private:
  Engine() {
    if (FT_Init_FreeType(&fLibrary) != 0) {
      fStatus = B_ERROR;
      fProblem = "the FreeType library could not start";
      return;
    }
    const char* wanted[2] = {"DejaVu Sans:style=Book", "DejaVu Sans:style=Bold"};
    for (int i = 0; i < 2; ++i) {
      // A face that fails stays null and the loop goes on, so the other can still draw although
      // the status reports an error.
      const std::string path = FindFont(wanted[i], i == 1);
      if (path.empty() || FT_New_Face(fLibrary, path.c_str(), 0, &fFaces[i]) != 0) {
        fFaces[i] = nullptr;
        fStatus = B_NAME_NOT_FOUND;
        fProblem = "no font found for DejaVu Sans; install the Debian package fonts-dejavu-core";
      }
    }
  }

  static std::string FindFont(const char* name, bool bold) {
    std::string path;
    if (!FcInit()) return path;
    FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(name));
    if (pattern == nullptr) return path;
    // FcFontMatch expects both substitutions to have been made on the pattern.
    FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
      FcChar8* file = nullptr;
      FcChar8* family = nullptr;
      int weight = 0;
      if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch &&
          FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch) {
        FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
        // Only the family asked for, in the weight asked for; a fallback
        // font would change every layout.
        const bool rightWeight = bold ? weight >= FC_WEIGHT_BOLD : weight < FC_WEIGHT_BOLD;
        if (std::strcmp(reinterpret_cast<const char*>(family), "DejaVu Sans") == 0 && rightWeight) {
          // Copied now, because the match owns these bytes and is destroyed below.
          path = reinterpret_cast<const char*>(file);
        }
      }
      FcPatternDestroy(match);
    }
    FcPatternDestroy(pattern);
    return path;
  }

  FT_Library fLibrary = nullptr;
  FT_Face fFaces[2] = {nullptr, nullptr};
  // The size last set on each face; 0 is never a result of PixelSize, so the first use sets it.
  FT_UInt fSizes[2] = {0, 0};
  status_t fStatus = B_OK;
  std::string fProblem;
  std::map<std::tuple<int, FT_UInt, uint32>, Glyph> fGlyphs;
  // The sum of CostOf over fGlyphs; the two must change together.
  size_t fCachedBytes = 0;
};

// The next code point of a UTF-8 string; malformed bytes become U+FFFD.
char32_t NextCodePoint(std::string_view text, size_t& at) {
  // The lead byte is consumed at once, so every call advances and the callers' loops end. Needs at
  // < text.size().
  const auto lead = uint8(text[at++]);
  if (lead < 0x80) return lead;
  const int extra = lead >= 0xf0 ? 3 : lead >= 0xe0 ? 2 : lead >= 0xc0 ? 1 : -1;
  if (extra < 0 || at + size_t(extra) > text.size()) return 0xfffd;
  // Keeps the lead's payload bits: for E2 82 AC the mask is 0x0f, giving 2, then 0x82, then
  // 0x20AC.
  char32_t code = lead & (0x3f >> extra);
  for (int i = 0; i < extra; ++i) {
    const auto next = uint8(text[at]);
    // The offending byte is left unread and starts the next code point: E2 41 42 gives U+FFFD, A,
    // B.
    if ((next & 0xc0) != 0x80) return 0xfffd;
    code = code << 6 | (next & 0x3f);
    ++at;
  }
  return code;
}

// Adding 127 rounds to the nearest; coverage 0 gives exactly from, and 255 exactly to.
uint8 Mix(uint8 from, uint8 to, uint32 coverage) { return uint8((from * (255 - coverage) + to * coverage + 127) / 255); }


}  // namespace

status_t CheckFonts(std::string* problem) {
  Engine& engine = Engine::Instance();
  std::lock_guard guard(engine.lock);
  return engine.Status(problem);
}

size_t CachedGlyphBytes() {
  Engine& engine = Engine::Instance();
  std::lock_guard guard(engine.lock);
  return engine.CachedBytes();
}

float StringWidth(FontFace face, float size, std::string_view utf8) {
  Engine& engine = Engine::Instance();
  std::lock_guard guard(engine.lock);
  const FT_UInt pixels = PixelSize(size);
  float width = 0;
  for (size_t at = 0; at < utf8.size();) {
    // Advances are summed unrounded and without kerning, as DrawString moves its pen; a glyph that
    // cannot be loaded adds nothing.
    if (const Glyph* glyph = engine.GlyphFor(face, pixels, NextCodePoint(utf8, at))) width += glyph->advance;
  }
  return width;
}

FontMetrics Metrics(FontFace face, float size) {
  Engine& engine = Engine::Instance();
  std::lock_guard guard(engine.lock);
  FT_Face handle = engine.Face(face, PixelSize(size));
  if (handle == nullptr) return {};
  const FT_Size_Metrics& m = handle->size->metrics;
  // FreeType's descender is negative below the baseline, so it is negated to give a positive
  // descent.
  const float ascent = float(m.ascender) / 64.0f, descent = -float(m.descender) / 64.0f;
  return {ascent, descent, std::max(0.0f, float(m.height) / 64.0f - ascent - descent)};
}

HalfOpenBox DrawString(const Surface& target, HalfOpenBox clip, FontFace face, float size, std::string_view utf8,
                       float x, float y, rgb_color text, rgb_color background) {
  HalfOpenBox drawn{};
  const int32 bytes = bytes_per_pixel(target.space);
  if (!target.IsValid() || bytes == 0) return drawn;
  const HalfOpenBox area = clip.Intersection(target.Box());
  if (area.IsEmpty()) return drawn;
  // Text set at no finite place, or beyond the limits of any box, shows on no target.
  const auto within = [](float v) { return std::isfinite(v) && std::fabs(v) <= float(HalfOpenBox::kLimit); };
  if (!within(x) || !within(y)) return drawn;

  // The stored value of each coverage level, worked out once per call.
  uint32 levels[256];
  for (uint32 c = 0; c < 256; ++c) {
    levels[c] = PackColor(target.space, make_color(Mix(background.red, text.red, c), Mix(background.green, text.green, c),
                                                   Mix(background.blue, text.blue, c), Mix(background.alpha, text.alpha, c)));
  }

  Engine& engine = Engine::Instance();
  std::lock_guard guard(engine.lock);
  const FT_UInt pixels = PixelSize(size);
  float pen = x;
  const auto baseline = int32(std::lround(y));
  for (size_t at = 0; at < utf8.size();) {
    const Glyph* glyph = engine.GlyphFor(face, pixels, NextCodePoint(utf8, at));
    if (glyph == nullptr) continue;
    // Only the drawing position is rounded, not the pen, so errors do not add up: advances of 7.4
    // from 0 place glyphs at 0, 7, 15 and 22.
    const int32 left = int32(std::lround(pen)) + glyph->left, top = baseline - glyph->top;
    const HalfOpenBox box = HalfOpenBox{left, top, left + glyph->width, top + glyph->height}.Intersection(area);
    for (int32 py = box.top; py < box.bottom; ++py) {
      // Indexed from the unclipped top, so a glyph at top -3 clipped to 0 starts at its row 3.
      const uint8* coverage = glyph->coverage.data() + size_t(py - top) * size_t(glyph->width);
      uint8* row = target.Row(py);
      for (int32 px = box.left; px < box.right; ++px) {
        const uint8 c = coverage[px - left];
        // Each value is already mixed with the given background, not with the target's pixel;
        // where glyphs overlap, the later one overwrites.
        if (c != 0) StoreValue(row + size_t(px) * size_t(bytes), bytes, levels[c]);
      }
    }
    // An empty box must stay out of the union, or its coordinates could stretch the result.
    if (!box.IsEmpty()) {
      drawn = drawn.IsEmpty() ? box
                              : HalfOpenBox{std::min(drawn.left, box.left), std::min(drawn.top, box.top),
                                            std::max(drawn.right, box.right), std::max(drawn.bottom, box.bottom)};
    }
    pen += glyph->advance;
  }
  return drawn;
}

}  // namespace render
