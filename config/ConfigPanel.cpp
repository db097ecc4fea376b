// The settings panel: a bold title, a read-only credit line and the size
// slider, stacked from the top of the host's view. The host owns the views;
// the module keeps only gSizeSlider, which it reads while gConfigActive is 1.
#include "ModuleState.h"
#include "ScreenSaverModule.h"
#include "Truncation.h"

#include "Slider.h"
#include "StringView.h"
#include "TextView.h"
#include "Window.h"

namespace {

constexpr char kTitle[] = "Zulp 1.2";
// The project has no public contact point yet: a credit, with no address made up for one.
constexpr char kCredit[] = "   Written by the Zulp project.";
constexpr rgb_color kBarColor = {100, 100, 238, 0};

// The host view's bounds inset by 5, the top moved down by the running
// offset, the bottom one row height below it, the left edge moved by indent.
BRect RowFrame(BView* hostView, float offset, float rowHeight, float indent) {
  BRect frame = hostView->Bounds();
  frame.InsetBy(5, 5);
  frame.top += offset;
  frame.bottom = frame.top + rowHeight;
  frame.left += indent;
  return frame;
}


}  // namespace

extern "C" MODULE_EXPORT void module_start_config(BView* view) {
  if (view->Window() == nullptr || !view->Window()->Lock()) return;

  float offset = 10;
  auto* title = new BStringView(RowFrame(view, offset, 12, 10), B_EMPTY_STRING, kTitle, B_FOLLOW_LEFT | B_FOLLOW_TOP,
                                B_WILL_DRAW);
  view->AddChild(title);
  title->SetViewColor(view->ViewColor());
  title->SetFont(be_bold_font, B_FONT_ALL);

  offset += 10;
  const BRect creditFrame = RowFrame(view, offset, 20, 0);
  auto* credit = new BTextView(creditFrame, "", creditFrame, B_FOLLOW_ALL, B_WILL_DRAW);
  view->AddChild(credit);
  credit->SetViewColor(view->ViewColor());
  credit->SetLowColor(view->ViewColor());
  credit->SetText(kCredit, nullptr);
  credit->SetWordWrap(true);
  credit->SetAutoindent(false);
  credit->MakeSelectable(false);
  credit->MakeEditable(false);

  offset += 40;
  gSizeSlider = new BSlider(RowFrame(view, offset, 14, 10), "Zulp size", "Zulp size", nullptr, 5, 100, B_BLOCK_THUMB,
                            B_FOLLOW_LEFT, B_WILL_DRAW | B_NAVIGABLE);
  gSizeSlider->SetBarColor(kBarColor);
  gSizeSlider->SetHashMarkCount(10);
  gSizeSlider->SetKeyIncrementValue(5);
  gSizeSlider->SetSnoozeAmount(1000);
  gSizeSlider->SetHashMarks(B_HASH_MARKS_BOTTOM);
  gSizeSlider->SetLimitLabels("Small", "Big");
  view->AddChild(gSizeSlider);
  // The slider starts at gSize truncated toward zero, at the nearer limit of
  // the int32 range for a setting beyond it (0 for NaN).
  gSizeSlider->SetValue(TruncateToInt32(gSize));

  view->Window()->UpdateIfNeeded();
  view->Window()->Unlock();
  gConfigActive = 1;
}

extern "C" MODULE_EXPORT void module_stop_config() {
  if (gConfigActive == 1) commit_size_slider();
  gConfigActive = 0;
}
