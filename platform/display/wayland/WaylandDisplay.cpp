#include "WaylandDisplay.h"

#include "Errors.h"
#include "Painter.h"
#include "PixelFormat.h"
#include "WaylandCapture.h"
#include "WaylandConnection.h"
#include "WaylandWindow.h"

namespace display {

std::shared_ptr<WaylandDisplay> WaylandDisplay::Open(std::string& error) {
  std::shared_ptr<WaylandDisplay> display(new WaylandDisplay);
  display->fConnection = std::make_unique<wayland::Connection>();
  if (!display->fConnection->Open(error)) return nullptr;
  if (display->Outputs().empty()) {
    error = "the Wayland compositor has no output";
    return nullptr;
  }
  std::string ignored;
  display->ChooseOutput("", ignored);
  const BRect output = display->OutputFrame();
  display->fWidth = int32(output.Width()) + 1;
  display->fHeight = int32(output.Height()) + 1;
  return display;
}

WaylandDisplay::~WaylandDisplay() = default;

std::string WaylandDisplay::NameOf(size_t index) const {
  const std::string& name = fConnection->outputs[index]->name;
  return name.empty() ? "output " + std::to_string(index + 1) : name;
}

std::vector<WaylandDisplay::OutputLook> WaylandDisplay::Outputs() const {
  std::lock_guard guard(fLock);
  std::vector<OutputLook> looks;
  const auto& outputs = fConnection->outputs;
  for (size_t i = 0; i < outputs.size(); ++i) {
    const wayland::Output& output = *outputs[i];
    if (output.globalName != 0 && output.told) {
      looks.push_back({NameOf(i), output.ShownWidth(), output.ShownHeight(), output.scale});
    }
  }
  return looks;
}

bool WaylandDisplay::ChooseOutput(const std::string& name, std::string& error) {
  std::lock_guard guard(fLock);
  const auto& outputs = fConnection->outputs;
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i]->globalName != 0 && outputs[i]->told && (name.empty() || NameOf(i) == name)) {
      fOutput = i;
      return true;
    }
  }
  error = "no output named '" + name + "'; the compositor has";
  bool first = true;
  for (size_t i = 0; i < outputs.size(); ++i) {
    if (outputs[i]->globalName == 0 || !outputs[i]->told) continue;
    error += (first ? " " : ", ") + NameOf(i);
    first = false;
  }
  return false;
}

std::string WaylandDisplay::OutputName() const {
  std::lock_guard guard(fLock);
  return NameOf(fOutput);
}

bool WaylandDisplay::CaptureOutput(render::PixelBuffer& into, std::string& why) {
  std::lock_guard guard(fLock);
  return wayland::CaptureOutput(*fConnection, *fConnection->outputs[fOutput], into, why);
}

bool WaylandDisplay::OffersScreenCopy(std::string& why) const { return wayland::OffersScreenCopy(*fConnection, why); }

bool WaylandDisplay::OffersLayerShell() const { return fConnection->layerShell != nullptr; }

int WaylandDisplay::Descriptor() const { return fConnection->Descriptor(); }

bool WaylandDisplay::Dispatch() {
  std::lock_guard guard(fLock);
  return fConnection->ReadAndDispatch();
}

BRect WaylandDisplay::OutputFrame() const {
  std::lock_guard guard(fLock);
  const wayland::Output& output = *fConnection->outputs[fOutput];
  return BRect(0, 0, float(output.ShownWidth() - 1), float(output.ShownHeight() - 1));
}

void WaylandDisplay::SetScreenSize(int32 width, int32 height) {
  std::lock_guard guard(fLock);
  fWidth = width;
  fHeight = height;
}

void WaylandDisplay::SetColorSpace(color_space space) {
  std::lock_guard guard(fLock);
  fSpace = space;
}

void WaylandDisplay::SetScreenPicture(const render::Surface& picture) { fPicture.Set(picture); }

BRect WaylandDisplay::ScreenFrame() const {
  std::lock_guard guard(fLock);
  return BRect(0, 0, float(fWidth - 1), float(fHeight - 1));
}

color_space WaylandDisplay::ScreenColorSpace() const {
  std::lock_guard guard(fLock);
  return fSpace;
}

status_t WaylandDisplay::CaptureScreen(const render::Surface& into, BRect area) {
  fPicture.CopyInto(into, area);
  return B_OK;
}

std::unique_ptr<DisplayWindow> WaylandDisplay::MakeWindow(BRect frame, const char* title, bool fullscreen,
                                                          BRect& made, std::string& error) {
  std::lock_guard guard(fLock);
  const render::HalfOpenBox box = render::HalfOpenBox::FromRect(frame);
  auto window = std::make_unique<wayland::WaylandWindow>();
  if (!window->Make(*fConnection, fConnection->outputs[fOutput].get(), box.Width(), box.Height(), title,
                    fullscreen ? wayland::WaylandWindow::Kind::FullScreen : wayland::WaylandWindow::Kind::Window,
                    fSpace, error)) {
    return nullptr;
  }
  made = BRect(0, 0, float(window->Width() - 1), float(window->Height() - 1));
  return window;
}

std::unique_ptr<DisplayWindow> WaylandDisplay::OpenWindow(BRect frame, const char* title) {
  std::string error;
  return OpenWindow(frame, title, error);
}

std::unique_ptr<DisplayWindow> WaylandDisplay::OpenWindow(BRect frame, const char* title, std::string& error) {
  BRect made;
  return MakeWindow(frame, title, false, made, error);
}

std::unique_ptr<DisplayWindow> WaylandDisplay::OpenFullscreenWindow(const char* title, BRect& frame,
                                                                    std::string& error) {
  return MakeWindow(BRect(), title, true, frame, error);
}

}  // namespace display
