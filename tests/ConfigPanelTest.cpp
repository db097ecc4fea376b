/*
 * Opens the module's settings panel in a host view, works its slider, and checks the views built
 * and the size handed back. module_start_config puts gSize into the slider; module_stop_config, or
 * module_start_saving while the panel is open, puts the slider's value back into gSize.
 * gConfigActive tells whether a panel is open, and so whether the slider still counts. The fixture
 * gives each test a window, a host view and a size of 20 to start from.
 */
#include "ModuleState.h"
#include "ScreenSaverModule.h"

#include "SaverFixture.h"
#include "Slider.h"
#include "StringView.h"
#include "TextView.h"

#include <gtest/gtest.h>

namespace {

class ConfigPanelTest : public SaverFixture {
 protected:
  // The module's globals outlive a test, so the size and the flag are set again here. gSizeSlider
  // is not, and may still hold an earlier test's pointer.
  void SetUp() override {
    gSize = 20.0;
    gConfigActive = 0;
    MakePanelWindow(BRect(0, 0, 399, 299));
  }
  // A failed ASSERT leaves a test before its own module_stop_saving, so saving is ended here,
  // ahead of the fixture's own clearing up.
  void TearDown() override {
    module_stop_saving();
    SaverFixture::TearDown();
  }

  // Each call makes a new scene and host and turns fHost to it, so a test can loop over it.
  // Scrolling to `origin` moves the top left of the host's bounds, which its children's frames are
  // measured in.
  void MakePanelWindow(BRect hostFrame, BPoint origin = B_ORIGIN) {
    MakeScene(640, 480);
    fHost = new BView(hostFrame, "host", B_FOLLOW_ALL, B_WILL_DRAW);
    fHost->ScrollTo(origin);
    fHost->SetViewColor(216, 216, 216);
    fWindow->AddChild(fHost);
  }

  BSlider* Slider() { return gSizeSlider; }

  // Input as the display would give it, then a wait for the window's thread.
  void Send(display::InputEvent::Kind kind, BPoint where, char key = 0) {
    display::InputEvent event;
    event.kind = kind;
    event.where = where;
    event.buttons = B_PRIMARY_MOUSE_BUTTON;
    event.bytes[0] = key;
    fWindow->InjectInput(event);
    DrainWindow();
  }

  BView* fHost = nullptr;
};

TEST_F(ConfigPanelTest, FramesOfTheThreeViews) {
  struct Case {
    BRect frame;
    BPoint origin;
    BRect title, credit, slider;
  };
  // The frames follow the bounds' left, top and right, not the bottom. In the second case the
  // bounds end at x = 209, so the title runs from 10 + 15 = 25 to 209 - 5 = 204.
  const Case cases[] = {
      {BRect(0, 0, 399, 299), B_ORIGIN, BRect(15, 15, 394, 27), BRect(5, 25, 394, 45), BRect(15, 65, 394, 79)},
      {BRect(0, 0, 199, 99), BPoint(10, 20), BRect(25, 35, 204, 47), BRect(15, 45, 204, 65), BRect(25, 85, 204, 99)},
      // Less than 80 pixels tall: the same frames; the slider reaches below.
      {BRect(0, 0, 399, 49), B_ORIGIN, BRect(15, 15, 394, 27), BRect(5, 25, 394, 45), BRect(15, 65, 394, 79)},
  };
  for (const Case& c : cases) {
    MakePanelWindow(c.frame, c.origin);
    ASSERT_EQ(fHost->Bounds().LeftTop(), c.origin);
    module_start_config(fHost);
    ASSERT_EQ(fHost->CountChildren(), 3);
    EXPECT_EQ(fHost->ChildAt(0)->Frame(), c.title);
    EXPECT_EQ(fHost->ChildAt(1)->Frame(), c.credit);
    // The slider keeps its left, top and right, and grows to its preferred height.
    const BRect slider = fHost->ChildAt(2)->Frame();
    float preferred = 0;
    Slider()->GetPreferredSize(nullptr, &preferred);
    // The table's slider bottom is not compared: it lies 14 below the top (79 - 65), and the
    // preferred height must exceed that.
    EXPECT_EQ(slider, BRect(c.slider.left, c.slider.top, c.slider.right, c.slider.top + preferred));
    EXPECT_GT(preferred, 14) << "legible: label, bar, hash marks and limit labels";
    module_stop_config();
  }
}

TEST_F(ConfigPanelTest, ViewsAreMadeAsTheSettingsSay) {
  module_start_config(fHost);
  ASSERT_EQ(fHost->CountChildren(), 3);
  auto* title = dynamic_cast<BStringView*>(fHost->ChildAt(0));
  auto* credit = dynamic_cast<BTextView*>(fHost->ChildAt(1));
  auto* slider = dynamic_cast<BSlider*>(fHost->ChildAt(2));
  ASSERT_TRUE(title && credit && slider);
  EXPECT_EQ(slider, gSizeSlider);
  EXPECT_EQ(gConfigActive, 1);

  EXPECT_STREQ(title->Text(), "Zulp 1.2");
  EXPECT_STREQ(title->Name(), "");
  EXPECT_EQ(title->ResizingMode(), 0x1212u);
  EXPECT_EQ(title->Flags(), 0x20000000u);
  EXPECT_EQ(title->ViewColor(), fHost->ViewColor());
  BFont font;
  title->GetFont(&font);
  EXPECT_EQ(font, *be_bold_font);

  EXPECT_EQ(credit->ResizingMode(), 0x1234u);
  EXPECT_EQ(credit->Flags(), 0x20000000u);
  EXPECT_EQ(credit->ViewColor(), fHost->ViewColor());
  EXPECT_EQ(credit->LowColor(), fHost->ViewColor());
  EXPECT_EQ(std::string(credit->Text()).substr(0, 3), "   ");
  for (const char* madeUp : {"example.", ".invalid"}) {
    EXPECT_EQ(std::string(credit->Text()).find(madeUp), std::string::npos) << "no made-up address";
  }
  EXPECT_EQ(credit->Lines().size(), 1u) << "one line";
  EXPECT_TRUE(credit->DoesWordWrap());
  EXPECT_FALSE(credit->DoesAutoindent());
  EXPECT_FALSE(credit->IsSelectable());
  EXPECT_FALSE(credit->IsEditable());

  EXPECT_STREQ(slider->Name(), "Zulp size");
  EXPECT_STREQ(slider->Label(), "Zulp size");
  // Without a message the slider reports its changes to no one; the module reads the value itself
  // when the panel closes or saving starts.
  EXPECT_EQ(slider->Message(), nullptr);
  int32 minimum = 0, maximum = 0;
  slider->GetLimits(&minimum, &maximum);
  EXPECT_EQ(minimum, 5);
  EXPECT_EQ(maximum, 100);
  EXPECT_EQ(slider->Style(), B_BLOCK_THUMB);
  EXPECT_EQ(slider->BarColor(), (rgb_color{100, 100, 238, 0}));
  EXPECT_EQ(slider->HashMarkCount(), 10);
  EXPECT_EQ(slider->HashMarks(), B_HASH_MARKS_BOTTOM);
  EXPECT_EQ(slider->KeyIncrementValue(), 5);
  EXPECT_EQ(slider->SnoozeAmount(), 1000);
  EXPECT_STREQ(slider->MinLimitLabel(), "Small");
  EXPECT_STREQ(slider->MaxLimitLabel(), "Big");
  EXPECT_EQ(slider->ResizingMode(), 0x0202u);
  EXPECT_EQ(slider->Flags(), 0x22000000u);
  module_stop_config();
}

// Truncation is toward zero: -3.7 gives -3, not -4. The values -3 and 150 lie outside the slider's
// limits of 5 and 100 and still come through unclamped. Opening and closing the panel is enough to
// drop the fraction from gSize.
TEST_F(ConfigPanelTest, InitialValueIsTheSettingTruncated) {
  for (const auto& [size, value, after] :
       {std::tuple{20.0, 20, 20.0}, {37.9, 37, 37.0}, {-3.7, -3, -3.0}, {150.0, 150, 150.0}}) {
    MakePanelWindow(BRect(0, 0, 399, 299));
    gSize = size;
    module_start_config(fHost);
    EXPECT_EQ(Slider()->Value(), value) << size;
    module_stop_config();
    EXPECT_EQ(gSize, after) << size;
  }
}

TEST_F(ConfigPanelTest, StopWithoutAPanelChangesNothing) {
  // The fraction gives a wrong stop away: a slider holds whole numbers, so reading one could not
  // leave 37.9.
  gSize = 37.9;
  module_stop_config();
  module_stop_config();
  EXPECT_EQ(gSize, 37.9);
  EXPECT_EQ(gConfigActive, 0);
  module_start_config(fHost);
  module_stop_config();
  module_stop_config();
  EXPECT_EQ(gSize, 37.0);
  EXPECT_EQ(gConfigActive, 0);
}

TEST_F(ConfigPanelTest, FailedLockBuildsNothing) {
  // Compared below with this earlier value, not with null, because SetUp does not clear the
  // pointer. A window that has quit cannot be locked.
  BSlider* before = gSizeSlider;
  fWindow->Quit();
  module_start_config(fHost);
  EXPECT_EQ(fHost->CountChildren(), 0);
  EXPECT_EQ(gSizeSlider, before);
  EXPECT_EQ(gConfigActive, 0);
}

TEST_F(ConfigPanelTest, SavingStartedWhileThePanelIsShownTakesTheSlidersValue) {
  module_start_config(fHost);
  Slider()->SetValue(42);
  auto* saver = new BView(BRect(0, 0, 639, 479), "saver", B_FOLLOW_ALL, B_WILL_DRAW);
  BWindow saverWindow(BRect(0, 0, 639, 479), "saver");
  saverWindow.AddChild(saver);
  module_start_saving(saver);
  EXPECT_EQ(gSize, 42.0);
  ASSERT_NE(gAnimator, nullptr);
  // The mask is twice the size each way: 2 * 42 = 84 pixels, 0 to 83, as a BRect includes its last
  // pixel.
  EXPECT_EQ(TAnimatorProbe::Mask(*gAnimator)->Bounds(), BRect(0, 0, 83, 83));
  EXPECT_EQ(gConfigActive, 1) << "the panel stays shown";
  module_stop_saving();

  module_stop_config();
  Slider()->SetValue(60);  // no longer read at saving start
  module_start_saving(saver);
  EXPECT_EQ(gSize, 42.0);
  module_stop_saving();
  saverWindow.Quit();
}

TEST_F(ConfigPanelTest, KeysAndDragsMoveTheSlider) {
  module_start_config(fHost);
  fWindow->Show();
  BSlider* slider = Slider();
  // A point 5 pixels in from the thumb's corner: a press there takes hold of the thumb and leaves
  // the value at 20.
  const BPoint thumb = slider->ConvertToTarget(
      BPoint(slider->ThumbFrame().left + 5, slider->ThumbFrame().top + 5));
  Send(display::InputEvent::Kind::MouseDown, thumb);
  Send(display::InputEvent::Kind::MouseUp, thumb);
  ASSERT_TRUE(slider->IsFocus()) << "a press makes the slider the focus";
  EXPECT_EQ(slider->Value(), 20);

  Send(display::InputEvent::Kind::KeyDown, B_ORIGIN, B_RIGHT_ARROW);
  EXPECT_EQ(slider->Value(), 25);
  Send(display::InputEvent::Kind::KeyDown, B_ORIGIN, B_LEFT_ARROW);
  Send(display::InputEvent::Kind::KeyDown, B_ORIGIN, B_LEFT_ARROW);
  EXPECT_EQ(slider->Value(), 15);
  Send(display::InputEvent::Kind::KeyDown, B_ORIGIN, B_HOME);
  EXPECT_EQ(slider->Value(), 5);
  Send(display::InputEvent::Kind::KeyDown, B_ORIGIN, B_LEFT_ARROW);
  EXPECT_EQ(slider->Value(), 5) << "input stays within the limits";

  // The keys have moved the thumb, so its place is asked for again. The drag runs far past the
  // bar's end, where the value stops at 100.
  const BPoint from = slider->ConvertToTarget(
      BPoint(slider->ThumbFrame().left + 5, slider->ThumbFrame().top + 5));
  Send(display::InputEvent::Kind::MouseDown, from);
  Send(display::InputEvent::Kind::MouseMoved, from + BPoint(200, 0));
  Send(display::InputEvent::Kind::MouseMoved, from + BPoint(2000, 30));
  Send(display::InputEvent::Kind::MouseUp, from + BPoint(2000, 30));
  EXPECT_EQ(slider->Value(), 100);

  module_stop_config();
  EXPECT_EQ(gSize, 100.0);
}

TEST_F(ConfigPanelTest, PressOnTheBarMovesTheValueThere) {
  module_start_config(fHost);
  fWindow->Show();
  BSlider* slider = Slider();
  const BRect bar = slider->BarFrame();
  // Three quarters along the bar: 5 + 0.75 * 95, rounded.
  const BPoint where = slider->ConvertToTarget(BPoint(bar.left + bar.Width() * 0.75f, bar.top + 2));
  // At 20 the thumb is only (20 - 5) / 95, about 16%, along the bar, so this press is away from it
  // and the value jumps to 76.25, rounded to 76.
  Send(display::InputEvent::Kind::MouseDown, where);
  Send(display::InputEvent::Kind::MouseUp, where);
  EXPECT_EQ(slider->Value(), 76);
  module_stop_config();
}

}  // namespace
