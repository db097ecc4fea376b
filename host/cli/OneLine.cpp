/*
 * Copies text piece by piece, keeping valid printable UTF-8 and escaping the rest. SequenceLength
 * judges the piece at the current position, IsControl filters the valid ones, and OneLine advances
 * by what was consumed.
 */
#include "OneLine.h"

#include <cstdint>

namespace host {
namespace {

// The length of the valid UTF-8 sequence that starts at `at`, or 0.
size_t SequenceLength(std::string_view text, size_t at) {
  const auto byte = [&](size_t i) { return uint8_t(text[i]); };
  const uint8_t lead = byte(at);
  size_t length = 0;
  uint32_t code = 0;
  if (lead < 0x80) return 1;
  // 0xc0 and 0xc1 are left out, as they could start only overlong forms; that is why the overlong
  // test below skips length 2.
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2, code = lead & 0x1fu;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3, code = lead & 0x0fu;
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4, code = lead & 0x07u;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xc0u) != 0x80u) return 0;
    // Each further byte adds six bits: c3 a9 gives 3 << 6 | 0x29, which is U+00E9.
    code = code << 6 | (byte(at + i) & 0x3fu);
  }
  // For example, e0 80 af decodes to 0x2f, which fits in one byte, so it is refused.
  const bool overlong = (length == 3 && code < 0x800) || (length == 4 && code < 0x10000);
  const bool surrogate = code >= 0xd800 && code <= 0xdfff;
  if (overlong || surrogate || code > 0x10ffff) return 0;
  return length;
}

bool IsControl(std::string_view text, size_t at, size_t length) {
  const auto lead = uint8_t(text[at]);
  if (length == 1) return lead < 0x20 || lead == 0x7f;
  return length == 2 && lead == 0xc2 && uint8_t(text[at + 1]) < 0xa0;  // U+0080 to U+009F
}

}  // namespace

std::string OneLine(std::string_view text) {
  std::string line;
  line.reserve(text.size());
  for (size_t at = 0; at < text.size();) {
    const size_t length = SequenceLength(text, at);
    if (length != 0 && !IsControl(text, at, length)) {
      line.append(text, at, length);
      at += length;
      continue;
    }
    // Each byte of a control character, or the one byte that starts no valid sequence.
    const size_t bytes = length != 0 ? length : 1;
    for (size_t i = 0; i < bytes; ++i) {
      const auto byte = uint8_t(text[at + i]);
      if (byte == '\n') {
        line += "\\n";
      } else if (byte == '\t') {
        line += "\\t";
      } else if (byte == '\r') {
        line += "\\r";
      } else {
        static constexpr char kHex[] = "0123456789abcdef";
        line += "\\x";
        line += kHex[byte >> 4];
        line += kHex[byte & 15];
      }
    }
    // After an invalid byte the scan moves on by just one, so valid text right behind it is kept.
    at += bytes;
  }
  return line;
}

}  // namespace host
