/*
 * Builds a window with the module's settings panel, a preview and two buttons, and makes the
 * module's start and stop calls on those views. fConfiguring and fSaving record which calls are
 * still open, so Open can be repeated and Close ends just what was begun. Buttons report through
 * fEndingHandler; keys and mouse events are only classified here, and the caller acts on the
 * answer.
 */
#include "Preferences.h"

#include "Button.h"
#include "Display.h"
#include "View.h"
#include "Window.h"

namespace host {
namespace {

// A button of the window's that ends it as it says.
class EndingButton : public BButton {
 public:
  // The handler is kept by reference: the buttons are made while fEndingHandler is still empty,
  // and one set later reaches them through it.
  EndingButton(BRect frame, const char* label, std::function<void(Preferences::Ending)>& handler,
               Preferences::Ending ending)
      : BButton(frame, label, label, nullptr), fHandler(handler), fEnding(ending) {}

  status_t Invoke() override {
    const status_t status = BButton::Invoke();
    // A failed Invoke ends nothing, and an empty handler is skipped because calling it would
    // throw.
    if (status == B_OK && fHandler) fHandler(fEnding);
    return status;
  }

 private:
  std::function<void(Preferences::Ending)>& fHandler;
  Preferences::Ending fEnding;
};

// Searches depth first, a view before its children, and gives null when no view takes the focus.
BView* FirstNavigable(BView* view) {
  if (view->Flags() & B_NAVIGABLE) return view;
  for (int32 i = 0; i < view->CountChildren(); ++i) {
    if (BView* found = FirstNavigable(view->ChildAt(i))) return found;
  }
  return nullptr;
}

}  // namespace

Preferences::Preferences(HostSession& session, BRect frame, std::unique_ptr<display::DisplayWindow> displayWindow)
    : fSession(session) {
  fWindow = displayWindow ? new BWindow(frame, "Zulp settings", std::move(displayWindow))
                          : new BWindow(frame, "Zulp settings");
  auto* background = new BView(kWindowBounds, "preferences", B_FOLLOW_ALL, B_WILL_DRAW);
  background->SetViewColor(216, 216, 216);
  fWindow->AddChild(background);

  fPanel = new BView(kPanelFrame, "settings", B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
  fPanel->SetViewColor(216, 216, 216);
  background->AddChild(fPanel);

  // A thin dark frame one pixel outside the preview.
  auto* frameView = new BView(kPreviewFrame.InsetByCopy(-1, -1), "preview frame", B_FOLLOW_LEFT | B_FOLLOW_TOP,
                              B_WILL_DRAW);
  frameView->SetViewColor(96, 96, 96);
  background->AddChild(frameView);
  // The rectangle is in frameView's coordinates and its edges are inclusive: Width() is 319, so it
  // runs from 1 to 320, which is 320 pixels with one pixel of frame on either side.
  fPreview = new BView(BRect(1, 1, kPreviewFrame.Width() + 1, kPreviewFrame.Height() + 1), "preview",
                       B_FOLLOW_LEFT | B_FOLLOW_TOP, B_WILL_DRAW);
  fPreview->SetViewColor(0, 0, 0, 0);  // the module's own black, should the window redraw it
  frameView->AddChild(fPreview);

  // After the panel and the preview, so that Tab reaches them after the panel's controls.
  fCancel = new EndingButton(kCancelFrame, "Cancel", fEndingHandler, Ending::Discard);
  background->AddChild(fCancel);
  fOk = new EndingButton(kOkFrame, "OK", fEndingHandler, Ending::Keep);
  background->AddChild(fOk);

  if (fWindow->Lock()) {
    fWindow->UpdateIfNeeded();
    fWindow->Unlock();
  }
}

Preferences::~Preferences() {
  // Saving and configuring must end while the window's views still exist.
  Close();
  fWindow->Quit();
  delete fWindow;
}

void Preferences::Open() {
  fWindow->Show();
  if (!fConfiguring) {
    fSession.Module().startConfig(fPanel);
    fConfiguring = true;
    // Looked for only after startConfig, since the panel is empty until then, and locked only now
    // because the module is called with the window unlocked.
    if (fWindow->Lock()) {
      if (BView* first = FirstNavigable(fPanel)) first->MakeFocus(true);
      fWindow->Unlock();
    }
  }
  if (!fSaving) {
    fSession.Module().startSaving(fPreview);
    fSaving = true;
  }
}

void Preferences::Restart() {
  if (fSaving) fSession.Module().stopSaving();
  // With the panel open, the module takes the slider's value as the new size.
  fSession.Module().startSaving(fPreview);
  fSaving = true;
}

// The flags make a second call do nothing, so the destructor may follow an explicit Close.
void Preferences::Close() {
  if (fSaving) fSession.Module().stopSaving();
  fSaving = false;
  if (fConfiguring) fSession.Module().stopConfig();
  fConfiguring = false;
}

void Preferences::SetEndingHandler(std::function<void(Ending)> handler) {
  // The buttons call the handler with the window locked, so the same lock keeps it from being
  // replaced during a call.
  if (!fWindow->Lock()) return;
  fEndingHandler = std::move(handler);
  fWindow->Unlock();
}

Preferences::Ending Preferences::EndingForKey(const display::InputEvent& event) const {
  // Only one-byte keys count; the first byte of a longer sequence must not be taken for a key of
  // its own.
  if (event.kind != display::InputEvent::Kind::KeyDown || event.bytes[1] != '\0') return Ending::None;
  switch (event.bytes[0]) {
    case B_ESCAPE: return Ending::Discard;
    case 'q':
    case 'Q': return Ending::Keep;
    case B_ENTER: {
      BView* focus = fWindow->CurrentFocus();
      return focus == fCancel || focus == fOk ? Ending::None : Ending::Keep;
    }
    default: return Ending::None;
  }
}

bool Preferences::LetsGoOfTheSlider(const display::InputEvent& event) {
  using Kind = display::InputEvent::Kind;
  // What counts is where the press began: pressed at (100, 50) and released at (500, 50) gives
  // true, the other way round false.
  if (event.kind == Kind::MouseDown) fPressInPanel = kPanelFrame.Contains(event.where);
  if (event.kind == Kind::MouseUp) {
    const bool released = fPressInPanel;
    fPressInPanel = false;
    return released;
  }
  if (event.kind != Kind::KeyDown) return false;
  // Only keys that reach a control of the panel.
  BView* focus = fWindow->CurrentFocus();
  while (focus != nullptr && focus != fPanel) focus = focus->Parent();
  // The walk up the parents ran out without meeting the panel, as when OK has the focus or nothing
  // has.
  if (focus == nullptr) return false;
  switch (event.bytes[0]) {
    case B_LEFT_ARROW:
    case B_RIGHT_ARROW:
    case B_UP_ARROW:
    case B_DOWN_ARROW:
    case B_HOME:
    case B_END:
    case B_PAGE_UP:
    case B_PAGE_DOWN:
      return true;
    default:
      return false;
  }
}

}  // namespace host
