// One line of text, its capitals hung from the top of the view.
#pragma once

#include "View.h"

#include <string>

class BStringView : public BView {
 public:
  BStringView(BRect frame, const char* name, const char* text, uint32 resizingMode = B_FOLLOW_LEFT | B_FOLLOW_TOP,
              uint32 flags = B_WILL_DRAW);

  void SetText(const char* text);
  [[nodiscard]] const char* Text() const { return fText.c_str(); }

  void Draw(BRect updateRect) override;
  void GetPreferredSize(float* width, float* height) override;

 private:
  std::string fText;
};
