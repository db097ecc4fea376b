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

std::vector<std::string> BTextView::Lines() const {
  std::vector<std::string> lines;
  const float width = LayoutRect().Width() + 1;
  size_t start = 0;
  while (start <= fText.size()) {
    size_t end = fText.find('\n', start);
    if (end == std::string::npos) end = fText.size();
    std::string paragraph = fText.substr(start, end - start);
    // Break at the last space that keeps the line within the width; a word
    // wider than the line gets a line of its own.
    while (fWordWrap && StringWidth(paragraph.c_str()) > width) {
      size_t cut = paragraph.size();
      do {
        cut = paragraph.rfind(' ', cut - 1);
      } while (cut != std::string::npos && cut > 0 && StringWidth(paragraph.substr(0, cut).c_str()) > width);
      if (cut == std::string::npos || cut == 0) cut = paragraph.find(' ', 1);
      if (cut == std::string::npos) break;
      lines.push_back(paragraph.substr(0, cut));
      paragraph.erase(0, cut + 1);
    }
    lines.push_back(paragraph);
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
