// The preferences window of `zulp --config`: the module's settings panel in
// a 400 x 300 host view, and beside it, in a thin frame, a 320 x 240 preview
// view in which the module saves, as a host of the platform shows a saver's
// panel with a live preview; under the preview, the host's Cancel and OK.
//
// From the keyboard: the panel's first control has the focus when the
// window opens, Tab and Shift+Tab move it on through the panel's controls
// and the two buttons; Enter (or OK) keeps the panel's value, Esc (or
// Cancel) leaves the stored value as it was. The panel stays as the module
// builds it.
//
// The order of the entry points is the host's side of the module's contract:
// Open calls module_start_config on the panel, then module_start_saving on
// the preview; Restart stops saving and starts it again, so the module
// commits the slider's value and the preview shows the new size; Close stops
// saving, then calls module_stop_config (a panel still open when saving
// stops is the module's normal case). One saving period runs at a time.
// None of them may be called with the window locked.
#pragma once

#include "HostSession.h"
#include "InterfaceDefs.h"
#include "Rect.h"

#include <functional>
#include <memory>

class BView;
class BWindow;

namespace display {
class DisplayWindow;
struct InputEvent;
}  // namespace display

namespace host {

class Preferences {
 public:
  static constexpr BRect kPanelFrame = BRect(0, 0, 399, 299);
  static constexpr BRect kPreviewFrame = BRect(416, 30, 735, 269);  // 320 x 240
  static constexpr BRect kWindowBounds = BRect(0, 0, 751, 299);
  static constexpr BRect kCancelFrame = BRect(576, 274, 650, 295);
  static constexpr BRect kOkFrame = BRect(661, 274, 735, 295);

  // How the window is to end: with the panel's value kept, or with the stored one left as it was.
  enum class Ending { None, Keep, Discard };

  // A window of kWindowBounds' size around the given display window (null:
  // the current display opens one at `frame`), with the panel, the frame and
  // the preview in it.
  Preferences(HostSession& session, BRect frame, std::unique_ptr<display::DisplayWindow> displayWindow);
  ~Preferences();
  Preferences(const Preferences&) = delete;
  Preferences& operator=(const Preferences&) = delete;

  // Called on the window's thread, with the window locked, when a button ends the window.
  void SetEndingHandler(std::function<void(Ending)> handler);

  // Opens the window, with the focus on the panel's first control.
  void Open();
  void Restart();
  void Close();

  [[nodiscard]] BWindow& Window() const { return *fWindow; }
  [[nodiscard]] BView* Panel() const { return fPanel; }
  [[nodiscard]] BView* Preview() const { return fPreview; }

  // True for the input that lets go of the slider: a mouse button released
  // after a press in the panel, or a key that steps a control of the panel
  // that has the focus. Dragging restarts nothing. On the window's thread,
  // with the window locked.
  [[nodiscard]] bool LetsGoOfTheSlider(const display::InputEvent& event);
  // The ending a key asks for: Esc discards; Enter keeps, but where a
  // button has the focus (which it invokes itself); so does q, as in every
  // zulp window. On the window's thread, with the window locked.
  [[nodiscard]] Ending EndingForKey(const display::InputEvent& event) const;

 private:
  HostSession& fSession;
  BWindow* fWindow = nullptr;
  BView* fPanel = nullptr;
  BView* fPreview = nullptr;
  BView* fCancel = nullptr;
  BView* fOk = nullptr;
  std::function<void(Ending)> fEndingHandler;
  bool fSaving = false;
  bool fConfiguring = false;
  bool fPressInPanel = false;
};

}  // namespace host
