#include "TextView.h"

#include "InterfaceDefs.h"

#include <cmath>

BTextView::BTextView(BRect frame, const char* name, BRect textRect, uint32 resizingMode, uint32 flags)
    : BView(frame, name, resizingMode, flags), fTextRect(textRect) {}

void BTextView::SetText(const char* text, const text_run_array* runs) {
  fText = text != nullptr ? text : "";
  Invalidate();
}

void BTextView::SetTextRect(BRect rect) {
  fTextRect = rect;
  Invalidate();
}

void BTextView::SetWordWrap(bool wrap) {
  fWordWrap = wrap;
  Invalidate();
}

BRect BTextView::LayoutRect() const {
  const BRect bounds = Bounds();
  if (fTextRect.IsValid() && bounds.Contains(fTextRect.LeftTop()) && fTextRect.left < bounds.right) {
    return fTextRect & bounds;
  }
  return bounds;
}

// Where a paragraph wider than `width` breaks: at the last space past its
// start that keeps the line within the width, or where no line fits, at its
// first word's end (a word wider than the line gets a line of its own).
// npos where it fits, or has no space to break at. Each word is measured
// once: the width of a line is that of its words, in order, added up.
size_t BTextView::LineBreak(std::string_view paragraph, float width) const {
  size_t fits = std::string_view::npos;
  float measured = 0;  // the width of paragraph[0, at)
  size_t at = 0;
  for (size_t space = paragraph.find(' ', 1);; space = paragraph.find(' ', space + 1)) {
    const size_t next = space == std::string_view::npos ? paragraph.size() : space;
    measured += StringWidth(std::string(paragraph.substr(at, next - at)).c_str());
    at = next;
    if (measured > width) break;
    if (space == std::string_view::npos) return std::string_view::npos;  // all of it fits
    fits = space;
  }
  return fits != std::string_view::npos ? fits : paragraph.find(' ', 1);
}

std::vector<std::string> BTextView::Lines() const {
  std::vector<std::string> lines;
  const float width = LayoutRect().Width() + 1;
  size_t start = 0;
  while (start <= fText.size()) {
    size_t end = fText.find('\n', start);
    if (end == std::string::npos) end = fText.size();
    std::string_view paragraph = std::string_view(fText).substr(start, end - start);
    for (size_t cut = 0; fWordWrap && (cut = LineBreak(paragraph, width)) != std::string_view::npos;) {
      lines.emplace_back(paragraph.substr(0, cut));
      paragraph.remove_prefix(cut + 1);
    }
    lines.emplace_back(paragraph);
    start = end + 1;
  }
  return lines;
}

void BTextView::Draw(BRect updateRect) {
  font_height height{};
  GetFontHeight(&height);
  const BRect area = LayoutRect();
  const float lineHeight = std::ceil(height.ascent + height.descent + height.leading);
  float baseline = area.top + std::ceil(height.ascent) - 1;
  for (const std::string& line : Lines()) {
    if (baseline - height.ascent > area.bottom) break;
    DrawString(line.c_str(), BPoint(area.left, baseline));
    baseline += lineHeight;
  }
}

void BTextView::KeyDown(const char* bytes, int32 numBytes) {
  if (!fEditable || numBytes <= 0) return;
  if (bytes[0] == B_BACKSPACE) {
    // Remove the last code point, continuation bytes included.
    while (!fText.empty() && (uint8(fText.back()) & 0xc0) == 0x80) fText.pop_back();
    if (!fText.empty()) fText.pop_back();
  } else if (uint8(bytes[0]) >= 0x20 && bytes[0] != B_DELETE) {
    fText.append(bytes, size_t(numBytes));
  } else if (bytes[0] == B_RETURN) {
    fText.push_back('\n');
  }
  Invalidate();
}
