// A block of text that wraps at word boundaries. Read-only unless made
// editable; then printable keys insert at the end and Backspace deletes.
#pragma once

#include "View.h"

#include <string>
#include <string_view>
#include <vector>

struct text_run_array;

class BTextView : public BView {
 public:
  BTextView(BRect frame, const char* name, BRect textRect, uint32 resizingMode, uint32 flags);

  // Style runs are not supported: the text takes the view's font and high colour.
  void SetText(const char* text, const text_run_array* runs = nullptr);
  [[nodiscard]] const char* Text() const { return fText.c_str(); }
  [[nodiscard]] int32 TextLength() const { return int32(fText.size()); }

  void SetTextRect(BRect rect);
  [[nodiscard]] BRect TextRect() const { return fTextRect; }
  void SetWordWrap(bool wrap);
  [[nodiscard]] bool DoesWordWrap() const { return fWordWrap; }
  void SetAutoindent(bool indent) { fAutoindent = indent; }
  [[nodiscard]] bool DoesAutoindent() const { return fAutoindent; }
  void MakeSelectable(bool selectable = true) { fSelectable = selectable; }
  [[nodiscard]] bool IsSelectable() const { return fSelectable; }
  void MakeEditable(bool editable = true) { fEditable = editable; }
  [[nodiscard]] bool IsEditable() const { return fEditable; }

  // The lines as laid out in the current width.
  [[nodiscard]] std::vector<std::string> Lines() const;

  void Draw(BRect updateRect) override;
  void KeyDown(const char* bytes, int32 numBytes) override;
  void FrameResized(float width, float height) override { Invalidate(); }

 private:
  // The area the text is laid out in: the text rectangle where it lies
  // inside the view, else the view's bounds.
  [[nodiscard]] BRect LayoutRect() const;
  [[nodiscard]] size_t LineBreak(std::string_view paragraph, float width) const;

  std::string fText;
  BRect fTextRect;
  bool fWordWrap = true;
  bool fAutoindent = false;
  bool fSelectable = true;
  bool fEditable = true;
};
