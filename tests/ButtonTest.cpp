// The push button: what invokes it (a click over it, Enter or the space bar
// with the focus) and what does not (a press dragged off it, a disabled
// button), and how it looks pressed.
#include "Button.h"

#include "TestSupport.h"
#include "Window.h"

#include <gtest/gtest.h>

namespace {

using testing_support::PixelAt;

// Counts only the calls that BButton::Invoke answers with B_OK, so an attempt it turns down leaves
// the count alone.
class CountingButton : public BButton {
 public:
  CountingButton() : BButton(BRect(20, 20, 99, 41), "button", "Press", nullptr) {}
  status_t Invoke() override {
    const status_t status = BButton::Invoke();
    if (status == B_OK) ++invoked;
    return status;
  }
  int invoked = 0;
};

// A shown window with one button, driven by injected events. The tests run beside the window's own
// thread, so they hold the window's lock whenever they touch the button, the focus or the backing
// store.
class ButtonTest : public testing_support::HeadlessFixture {
 protected:
  void SetUp() override {
    HeadlessFixture::SetUp();
    fWindow = new BWindow(BRect(0, 0, 199, 99), "w");
    fButton = new CountingButton;
    fWindow->AddChild(fButton);
    fWindow->Show();
  }
  void TearDown() override {
    // Quit does not delete the window here, so the delete follows it, and both come before the
    // base fixture is taken down.
    fWindow->Quit();
    delete fWindow;
    HeadlessFixture::TearDown();
  }

  // Injects one event and drains the window before returning, so the checks after it see its
  // effect. A failed ASSERT here ends only this function, not the test that called it.
  void Send(display::InputEvent::Kind kind, BPoint where, char key = 0) {
    display::InputEvent event;
    event.kind = kind;
    event.where = where;
    event.bytes[0] = key;
    fWindow->InjectInput(event);
    ASSERT_TRUE(testing_support::Drain(*fWindow));
  }

  void Click(BPoint where) {
    Send(display::InputEvent::Kind::MouseDown, where);
    Send(display::InputEvent::Kind::MouseUp, where);
  }

  // Runs `change` with the window locked, as the window's own thread would.
  template <typename Change>
  void Locked(Change change) {
    // If the lock fails, the change is not run, and Focus below then returns null.
    ASSERT_TRUE(fWindow->Lock());
    change();
    fWindow->Unlock();
  }
  BView* Focus() {
    BView* focus = nullptr;
    Locked([&] { focus = fWindow->CurrentFocus(); });
    return focus;
  }

  BWindow* fWindow = nullptr;
  CountingButton* fButton = nullptr;
};

TEST_F(ButtonTest, AClickOverItOrItsKeysInvokeItAndNothingElseDoes) {
  using Kind = display::InputEvent::Kind;
  // The button covers x 20 to 99 and y 20 to 41, so the first point is inside it and the second is
  // outside on both axes.
  const BPoint over(50, 30), off(150, 80);
  struct Case {
    const char* name;
    std::vector<std::pair<Kind, BPoint>> pointer;
    char key;
    int invoked;
  };
  const Case cases[] = {
      {"a click", {{Kind::MouseDown, over}, {Kind::MouseUp, over}}, 0, 1},
      {"a press dragged off and let go there", {{Kind::MouseDown, over}, {Kind::MouseMoved, off}, {Kind::MouseUp, off}}, 0, 0},
      {"dragged off and back", {{Kind::MouseDown, over}, {Kind::MouseMoved, off}, {Kind::MouseMoved, over}, {Kind::MouseUp, over}}, 0, 1},
      {"a release with no press on it", {{Kind::MouseDown, off}, {Kind::MouseUp, over}}, 0, 0},
      {"Enter with the focus", {{Kind::MouseDown, off}}, B_ENTER, 1},
      {"space with the focus", {{Kind::MouseDown, off}}, ' ', 1},
      {"another key", {{Kind::MouseDown, off}}, 'x', 0},
  };
  for (const Case& c : cases) {
    // All rows share one button, so the count starts again from zero in each.
    fButton->invoked = 0;
    for (const auto& [kind, where] : c.pointer) Send(kind, where);
    // A key of 0 marks a row with pointer events only. The key rows first press off the button,
    // which must not invoke it, then give it the focus directly, so a count of 1 can only come
    // from the key.
    if (c.key != 0) {
      ASSERT_TRUE(fWindow->Lock());
      fButton->MakeFocus(true);
      fWindow->Unlock();
      Send(Kind::KeyDown, over, c.key);
    }
    EXPECT_EQ(fButton->invoked, c.invoked) << c.name;
  }

  ASSERT_TRUE(fWindow->Lock());
  fButton->SetEnabled(false);
  fWindow->Unlock();
  fButton->invoked = 0;
  Send(Kind::MouseDown, over);
  ASSERT_TRUE(fWindow->Lock());
  EXPECT_FALSE(fButton->IsPressed()) << "a disabled button is not pressed";
  // The focus is asked for directly, since neither a click nor Tab gives it to a disabled button.
  // The release and the Enter that follow must both leave the count at 0.
  fButton->MakeFocus(true);
  fWindow->Unlock();
  Send(Kind::MouseUp, over);
  Send(Kind::KeyDown, over, B_ENTER);
  EXPECT_EQ(fButton->invoked, 0) << "a disabled button";
}

TEST_F(ButtonTest, ADisabledButtonTakesTheFocusNeitherFromAClickNorFromTab) {
  const BPoint over(50, 30);
  auto* other = new BButton(BRect(110, 20, 189, 41), "other", "Other", nullptr);
  auto tab = [&] { Send(display::InputEvent::Kind::KeyDown, BPoint(), B_TAB); };
  Locked([&] {
    fWindow->AddChild(other);
    fButton->SetEnabled(false);
    other->MakeFocus(true);
  });
  Click(over);
  EXPECT_EQ(Focus(), other) << "a click on the disabled button";
  // Puts the focus back on the other button, so that the Tab check does not depend on how the
  // click went.
  Locked([&] { other->MakeFocus(true); });
  tab();
  EXPECT_EQ(Focus(), other) << "Tab passes the disabled button by";

  // Enabled again, it takes the focus as before.
  Locked([&] {
    fButton->SetEnabled(true);
    other->MakeFocus(true);
  });
  // The other button was added last, so Tab has to go round from it to the first one.
  tab();
  EXPECT_EQ(Focus(), fButton) << "Tab";
  Locked([&] { other->MakeFocus(true); });
  Click(over);
  EXPECT_EQ(Focus(), fButton) << "a click";
}

TEST_F(ButtonTest, ItLooksPressedWhileAPressOverItLasts) {
  using Kind = display::InputEvent::Kind;
  ASSERT_TRUE(fWindow->Lock());
  // Brings the backing store up to date before the unpressed colour is read. The pixel lies 5 to
  // the right and 4 down from the button's corner, and its colour is only compared with itself
  // later, never with a fixed value.
  fWindow->UpdateIfNeeded();
  const uint32 face = PixelAt(fWindow->BackingStore(), 25, 24);
  fWindow->Unlock();
  Send(Kind::MouseMoved, BPoint(50, 30));
  ASSERT_TRUE(fWindow->Lock());
  EXPECT_FALSE(fButton->IsPressed()) << "the pointer over it with no press";
  fWindow->Unlock();
  Send(Kind::MouseMoved, BPoint(150, 80));
  Send(Kind::MouseDown, BPoint(50, 30));
  ASSERT_TRUE(fWindow->Lock());
  EXPECT_TRUE(fButton->IsPressed());
  const uint32 pressed = PixelAt(fWindow->BackingStore(), 25, 24);
  fWindow->Unlock();
  EXPECT_NE(pressed, face);
  // The mouse button is still down here: leaving the button is enough to bring the unpressed look
  // back, before any release.
  Send(Kind::MouseMoved, BPoint(150, 80));
  ASSERT_TRUE(fWindow->Lock());
  EXPECT_FALSE(fButton->IsPressed()) << "off the button";
  EXPECT_EQ(PixelAt(fWindow->BackingStore(), 25, 24), face);
  fWindow->Unlock();
  Send(Kind::MouseUp, BPoint(150, 80));
}

}  // namespace
