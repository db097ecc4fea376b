// A saver image loaded into the host: its file type checked, then loaded,
// its six entry points looked up by name.
#pragma once

#include "ScreenSaverModule.h"

#include <memory>
#include <string>

namespace host {

inline constexpr char kAddOnFileType[] = "application/x-vnd.Be-peexecutable";

// The value of the image file's "BEOS:TYPE" note; false with a message when
// the file cannot be read, is not an ELF file or has no such note.
bool ReadFileType(const std::string& path, std::string& type, std::string& error);

class ModuleImage {
 public:
  // Null with a one-line message when the file is missing, is not a saver
  // image, or lacks an entry point.
  static std::unique_ptr<ModuleImage> Open(const std::string& path, std::string& error);
  ~ModuleImage();
  ModuleImage(const ModuleImage&) = delete;
  ModuleImage& operator=(const ModuleImage&) = delete;

  // The image's name, the settings file is named after it.
  [[nodiscard]] const std::string& Name() const { return fName; }

  module_initialize_func initialize = nullptr;
  module_cleanup_func cleanup = nullptr;
  module_view_func startSaving = nullptr;
  module_stop_func stopSaving = nullptr;
  module_view_func startConfig = nullptr;
  module_stop_func stopConfig = nullptr;

 private:
  ModuleImage() = default;
  void* fHandle = nullptr;
  std::string fName;
};

// The image installed beside the program: add-ons/Zulp in zulp's folder
// (the real one, when zulp is reached through a link).
[[nodiscard]] std::string DefaultModulePath();

}  // namespace host
