// The preferences window as a host of the module: the order of the entry
// points, one saving period at a time, and a preview that follows the
// slider once it is let go.
#include "Preferences.h"

#include "HostSession.h"
#include "OS.h"
#include "TestSupport.h"
#include "View.h"
#include "Window.h"

#include <dirent.h>

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

namespace {

using testing_support::PixelAt;

// What the recording host saw, in order; the entry points are the image's own, called through.
std::vector<std::string> gCalls;
// The module's own entry points, kept while the recorders stand in for them. They are at file
// scope because the recorders are lambdas without captures, and each SetUp fills them anew.
module_view_func gStartSaving, gStartConfig;
module_stop_func gStopSaving, gStopConfig;

// The threads of this process with the animator's name, from the kernel's own list.
int AnimatorThreads() {
  // A thread counts by its exact name, which fits whole in the 15 characters Linux keeps of one.
  int count = 0;
  DIR* tasks = opendir("/proc/self/task");
  // If the folder cannot be opened, tasks is null, the loop has no turn and the count is 0.
  while (const dirent* task = tasks != nullptr ? readdir(tasks) : nullptr) {
    // A thread that ended since it was listed has no comm file to open: name stays empty and is
    // not counted. The same goes for the entry ".".
    std::ifstream comm(std::string("/proc/self/task/") + task->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    count += name == "Zulp animator";
  }
  if (tasks != nullptr) closedir(tasks);
  return count;
}

// The recorders call this before the module's function, so the count is of the threads alive on
// entry. A period started over one still running therefore shows at the next call, when both
// threads are there. EXPECT rather than ASSERT lets the call go through to the module all the
// same.
void Record(const char* call) {
  gCalls.push_back(call);
  EXPECT_LE(AnimatorThreads(), 1) << "at " << call << ": one saving period at a time";
}

// Each test builds its Preferences as a local on the fixture's session, so the window is gone
// before the session is. The session runs the real module, with its four entry points replaced by
// recorders that note the call and pass it on.
class PreferencesTest : public testing_support::HeadlessFixture {
 protected:
  // The order matters: the screen is painted before the module can look at it, and the recorders
  // go in after Open, which has to succeed first, but before Initialize, so that no later call
  // escapes them.
  void SetUp() override {
    InstallScreen(1024, 768, B_RGB32);
    // The screen: one colour everywhere, so that a disc is all of it that shows.
    const render::Surface& screen = fDisplay->Screen();
    for (int32 y = 0; y < screen.height; ++y) std::fill_n(reinterpret_cast<uint32*>(screen.Row(y)), screen.width, 0xff20c060u);
    host::Options options;
    options.module = ZULP_IMAGE;
    options.windowId = 1;  // settings handed in: the test's own settings file is neither read nor written
    std::string error;
    ASSERT_TRUE(fSession.Open(options, error)) << error;
    // The list is global and would still hold the calls of the test before.
    gCalls.clear();
    host::ModuleImage& image = fSession.Module();
    // The originals are saved before the fields are overwritten; saved afterwards, each recorder
    // would call itself without end.
    gStartSaving = image.startSaving;
    gStopSaving = image.stopSaving;
    gStartConfig = image.startConfig;
    gStopConfig = image.stopConfig;
    image.startSaving = [](BView* view) {
      Record("start_saving");
      gStartSaving(view);
    };
    image.stopSaving = [] {
      Record("stop_saving");
      gStopSaving();
    };
    image.startConfig = [](BView* view) {
      Record("start_config");
      gStartConfig(view);
    };
    image.stopConfig = [] {
      Record("stop_config");
      gStopConfig();
    };
    fSession.Initialize(host::HostSession::Use::Configuring);
  }

  // Waits until the preview shows a disc of about the radius's area; gives the area it saw last.
  int WatchDiscInPreview(host::Preferences& preferences, double radius) {
    int lit = 0;
    // At most 100 looks, 50 ms apart: about five seconds, after which the last area is returned
    // for the caller's check to fail on.
    for (int attempt = 0; attempt < 100; ++attempt) {
      snooze(50000);
      // No area is negative, so -1 fails the caller's EXPECT_NEAR.
      if (!preferences.Window().Lock()) return -1;
      const render::Surface& store = preferences.Window().BackingStore();
      const BRect preview = host::Preferences::kPreviewFrame;
      lit = 0;
      // A BRect's right and bottom edges belong to it, hence <= in both loops.
      for (int32 y = int32(preview.top); y <= int32(preview.bottom); ++y)
        for (int32 x = int32(preview.left); x <= int32(preview.right); ++x) lit += (PixelAt(store, x, y) & 0xffffff) == 0x20c060u;
      // Unlocked before the next sleep, so that the window can be drawn to between two looks.
      preferences.Window().Unlock();
      // Within 5% of the disc's area is near enough, since its edge is made of whole pixels. For
      // radius 20 the area is about 1257, and a count from 1194 to 1319 ends the wait.
      if (std::fabs(lit - 3.14159 * radius * radius) < 0.05 * 3.14159 * radius * radius) break;
    }
    return lit;
  }

  host::HostSession fSession;
};

TEST_F(PreferencesTest, EntryPointsComeInTheHostsOrderOnePeriodAtATime) {
  {
    // The inner scope destroys the window before the calls are compared and the session is
    // finished, so a call made by the destructor would show in the list too.
    host::Preferences preferences(fSession, host::Preferences::kWindowBounds, nullptr);
    preferences.Open();
    preferences.Open();  // open already: nothing more
    // Time for the animator's thread to start and take its name.
    snooze(50000);
    EXPECT_EQ(AnimatorThreads(), 1);
    preferences.Restart();
    snooze(50000);
    EXPECT_EQ(AnimatorThreads(), 1);
    preferences.Close();
    EXPECT_EQ(AnimatorThreads(), 0) << "no saving period is left running after close";
  }
  // The configuration brackets both saving periods: Restart adds only the stop_saving and
  // start_saving in the middle, and the second Open adds nothing.
  EXPECT_EQ(gCalls, (std::vector<std::string>{"start_config", "start_saving", "stop_saving", "start_saving",
                                               "stop_saving", "stop_config"}));
  std::string error;
  EXPECT_TRUE(fSession.Finish(error)) << error;
}

TEST_F(PreferencesTest, BeforeItOpensThePreviewIsBlackInItsFrameBesideTheGreyPanel) {
  host::Preferences preferences(fSession, host::Preferences::kWindowBounds, nullptr);
  ASSERT_TRUE(preferences.Window().Lock());
  const render::Surface& store = preferences.Window().BackingStore();
  const BRect preview = host::Preferences::kPreviewFrame, panel = host::Preferences::kPanelFrame;
  // The fourth byte is masked off; only the colour is compared.
  auto colour = [&](float x, float y) { return PixelAt(store, int32(x), int32(y)) & 0xffffffu; };
  EXPECT_EQ(colour(preview.left, preview.top), 0u);
  EXPECT_EQ(colour(preview.right, preview.bottom), 0u);
  EXPECT_EQ(colour(preview.left - 1, preview.top + 5), 0x606060u) << "the frame around it";
  EXPECT_EQ(colour(preview.right + 1, preview.bottom + 1), 0x606060u);
  EXPECT_EQ(colour(preview.right + 2, preview.bottom + 2), 0xd8d8d8u) << "and no more of it";
  EXPECT_EQ(colour(panel.left + 5, panel.top + 5), 0xd8d8d8u);
  preferences.Window().Unlock();
  // Neither the session's Initialize in SetUp nor the window's constructor has called one of the
  // four entry points.
  EXPECT_EQ(gCalls, std::vector<std::string>{}) << "the module is asked for nothing yet";
}

TEST_F(PreferencesTest, LettingGoOfTheSliderRestartsThePreviewAtTheNewSize) {
  host::Preferences preferences(fSession, host::Preferences::kWindowBounds, nullptr);
  preferences.Open();
  EXPECT_NEAR(WatchDiscInPreview(preferences, 20), 3.14159 * 400, 80) << "the module's default radius";

  // What lets go of the slider, asked as the window's thread asks: with the window locked.
  using Kind = display::InputEvent::Kind;
  auto event = [](Kind kind, BPoint where = BPoint(0, 0), char key = 0) {
    display::InputEvent made;
    made.kind = kind;
    made.where = where;
    made.bytes[0] = key;
    return made;
  };
  BView* slider = preferences.Panel()->FindView("Zulp size");
  ASSERT_NE(slider, nullptr);
  ASSERT_TRUE(preferences.Window().Lock());
  // An event's position is not in the slider's own coordinates, so a point just inside the slider
  // is converted first.
  const BPoint onSlider = slider->ConvertToTarget(BPoint(2, 2));
  const BPoint inPreview(500, 100);
  EXPECT_EQ(preferences.Window().CurrentFocus(), slider) << "the panel's control has the focus when the window opens";
  BView* ok = preferences.Window().FindView("OK");
  ASSERT_NE(ok, nullptr);
  // The focus is moved away so that the next check gives End to another control. Its position is
  // still on the slider, which shows that a key is judged by the focus and not by where the
  // pointer is.
  ok->MakeFocus(true);
  EXPECT_FALSE(preferences.LetsGoOfTheSlider(event(Kind::KeyDown, onSlider, B_END))) << "a key to a button of the host's";
  EXPECT_FALSE(preferences.LetsGoOfTheSlider(event(Kind::MouseDown, inPreview)));
  EXPECT_FALSE(preferences.LetsGoOfTheSlider(event(Kind::MouseUp, inPreview))) << "a click in the preview";
  // These questions depend on their order: the press on the slider is remembered through the move,
  // makes the release count even over the preview, and is used up by it, so the second release
  // gives false.
  EXPECT_FALSE(preferences.LetsGoOfTheSlider(event(Kind::MouseDown, onSlider)));
  EXPECT_FALSE(preferences.LetsGoOfTheSlider(event(Kind::MouseMoved, onSlider))) << "dragging restarts nothing";
  EXPECT_TRUE(preferences.LetsGoOfTheSlider(event(Kind::MouseUp, inPreview))) << "a press on the slider let go";
  EXPECT_FALSE(preferences.LetsGoOfTheSlider(event(Kind::MouseUp, onSlider))) << "one release a press";
  preferences.Window().Unlock();

  // A press on the slider gives it the focus; End takes it to 100, a key step that lets go of it.
  preferences.Window().InjectInput(event(Kind::MouseDown, onSlider));
  const display::InputEvent key = event(Kind::KeyDown, onSlider, B_END);
  // The window was unlocked above so that its thread can handle the press; the focus is looked at
  // only once the input has drained.
  ASSERT_TRUE(testing_support::Drain(preferences.Window()));
  ASSERT_TRUE(preferences.Window().Lock());
  EXPECT_EQ(preferences.Window().CurrentFocus(), slider) << "the press gave the slider the focus";
  EXPECT_TRUE(preferences.LetsGoOfTheSlider(key)) << "a key to the slider, which has the focus";
  // The keys that step it let go of it; the others do not.
  for (const char stepping : {char(B_LEFT_ARROW), char(B_RIGHT_ARROW), char(B_UP_ARROW), char(B_DOWN_ARROW), char(B_HOME), char(B_END),
                              char(B_PAGE_UP), char(B_PAGE_DOWN)}) {
    EXPECT_TRUE(preferences.LetsGoOfTheSlider(event(Kind::KeyDown, onSlider, stepping))) << int(stepping);
  }
  for (const char other : {'a', ' ', char(B_TAB), char(B_ENTER), char(B_BACKSPACE), char(B_DELETE), char(B_INSERT)}) {
    EXPECT_FALSE(preferences.LetsGoOfTheSlider(event(Kind::KeyDown, onSlider, other))) << int(other);
  }
  preferences.Window().Unlock();
  // So far End was only asked about; now the slider really receives it.
  preferences.Window().InjectInput(key);
  ASSERT_TRUE(testing_support::Drain(preferences.Window()));
  // Moving the slider does not restart the preview by itself: the running period keeps radius 20
  // until Restart is called.
  EXPECT_NEAR(WatchDiscInPreview(preferences, 20), 3.14159 * 400, 80) << "until the host restarts, the old size";

  preferences.Restart();
  // Radius 100 gives about 31416 pixels, 25 times the disc before, so the old size cannot pass for
  // the new one.
  EXPECT_NEAR(WatchDiscInPreview(preferences, 100), 3.14159 * 10000, 1000) << "the slider's new value";
  preferences.Close();
}

TEST_F(PreferencesTest, TheKeyboardReachesEveryControlAndEndsTheWindowEitherWay) {
  using Ending = host::Preferences::Ending;
  using Kind = display::InputEvent::Kind;
  host::Preferences preferences(fSession, host::Preferences::kWindowBounds, nullptr);
  std::vector<Ending> ended;
  // Set before Open, so that no ending is missed. It only notes the endings, in order; closing the
  // window stays with the test.
  preferences.SetEndingHandler([&ended](Ending how) { ended.push_back(how); });
  preferences.Open();
  BWindow& window = preferences.Window();
  BView* slider = preferences.Panel()->FindView("Zulp size");
  BView* cancel = window.FindView("Cancel");
  BView* ok = window.FindView("OK");
  // A view not found ends the test here, before its pointer is used.
  ASSERT_TRUE(slider && cancel && ok);
  // The buttons lie beside the panel, under the preview, never in the panel.
  for (BView* button : {cancel, ok}) {
    EXPECT_FALSE(button->Frame().Intersects(host::Preferences::kPanelFrame)) << button->Name();
    // An inset of -1 grows the preview by a pixel on each side, which takes in the frame drawn
    // around it.
    EXPECT_FALSE(button->Frame().Intersects(host::Preferences::kPreviewFrame.InsetByCopy(-1, -1))) << button->Name();
  }
  EXPECT_EQ(preferences.Panel()->CountChildren(), 3) << "the module's three views, and only those";

  auto key = [](char byte, uint32 modifiers = 0) {
    display::InputEvent event;
    event.kind = Kind::KeyDown;
    event.bytes[0] = byte;
    event.modifiers = modifiers;
    return event;
  };
  // Sends one event, waits until it is handled, then reads the focus under the window's lock. If
  // the lock fails it gives null, which equals none of the controls.
  auto focusAfter = [&](const display::InputEvent& event) {
    window.InjectInput(event);
    EXPECT_TRUE(testing_support::Drain(window));
    if (!window.Lock()) return static_cast<BView*>(nullptr);
    BView* focus = window.CurrentFocus();
    window.Unlock();
    return focus;
  };
  // A letter moves no focus, so this reads the focus as it was when the window opened.
  EXPECT_EQ(focusAfter(key('x')), slider) << "the slider has the focus from the start";
  EXPECT_EQ(focusAfter(key(B_TAB)), cancel);
  EXPECT_EQ(focusAfter(key(B_TAB)), ok);
  EXPECT_EQ(focusAfter(key(B_TAB)), slider) << "round again";
  EXPECT_EQ(focusAfter(key(B_TAB, B_SHIFT_KEY)), ok);

  // The ending each key asks for, wherever the focus is.
  struct Case {
    const char* name;
    BView* focus;
    char key;
    Ending ending;
  };
  // On a button Enter gives None because the button answers it itself, as shown further down; Esc
  // means Discard there too. The keys are sent without modifiers, so 'Q' is known by its byte
  // alone.
  const Case cases[] = {
      {"Esc on the slider", slider, B_ESCAPE, Ending::Discard},
      {"Esc on OK", ok, B_ESCAPE, Ending::Discard},
      {"Enter on the slider", slider, B_ENTER, Ending::Keep},
      {"Enter on Cancel: the button's own", cancel, B_ENTER, Ending::None},
      {"Enter on OK: the button's own", ok, B_ENTER, Ending::None},
      {"q", slider, 'q', Ending::Keep},
      {"Q, with Shift or Caps Lock", ok, 'Q', Ending::Keep},
      {"an arrow", slider, B_RIGHT_ARROW, Ending::None},
      {"Tab", slider, B_TAB, Ending::None},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(window.Lock());
    c.focus->MakeFocus(true);
    // Only asks what the key would do. No ending reaches the handler here, as the list at the end
    // shows.
    EXPECT_EQ(preferences.EndingForKey(key(c.key)), c.ending) << c.name;
    window.Unlock();
  }

  // The buttons themselves: a click, and Enter or space on the one with the focus.
  ASSERT_TRUE(window.Lock());
  cancel->MakeFocus(true);
  window.Unlock();
  window.InjectInput(key(B_ENTER));
  ASSERT_TRUE(testing_support::Drain(window));
  // A click takes both events, the press and the release, at the same point inside OK.
  for (const Kind kind : {Kind::MouseDown, Kind::MouseUp}) {
    display::InputEvent click;
    click.kind = kind;
    click.where = ok->Frame().LeftTop() + BPoint(5, 5);
    window.InjectInput(click);
  }
  ASSERT_TRUE(testing_support::Drain(window));
  // Discard comes from Enter on Cancel and Keep from the click on OK. Just one of each: the window
  // does not also take the button's Enter as an ending of its own.
  EXPECT_EQ(ended, (std::vector<Ending>{Ending::Discard, Ending::Keep}));
  preferences.Close();
}

}  // namespace
