// The module's life in the host: loaded, handed its stored settings block,
// and at the end asked for the block again, which a run of the panel stores
// when it changed. A saving run never writes the settings.
#pragma once

#include "ModuleImage.h"
#include "Options.h"
#include "SettingsStore.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace host {

class HostSession {
 public:
  // Loads the image named by the options; false with a one-line message.
  // `newBlock` makes the block handed to the module (the C library's
  // allocator, by default); null when there is no memory for it.
  bool Open(const Options& options, std::string& error, void* (*newBlock)(size_t) = nullptr);
  // What the run does with the module: only the settings panel can change its block.
  enum class Use { Saving, Configuring };

  // Hands the module its settings block: the --size radius when given (the
  // stored block is then left alone), else the stored one, when it holds a
  // radius from 1 to 8192 (any other is set aside). Warnings about a bad
  // settings file go to standard error.
  void Initialize(Use use);
  // module_cleanup, then, after the panel, the block is stored if it
  // differs from the file's. A store that was refused at the start is left
  // alone (a failure, since a change is lost), and so is one whose block
  // could not be handed in: the module's default would replace it.
  bool Finish(std::string& error);
  // The panel's value is not to be stored: Finish leaves the file as it is.
  void LeaveStoredAsItWas() { fLeaveStored = true; }

  // The radius the settings store holds, read once (warnings about a bad
  // file go to standard error); none when nothing usable is stored, or
  // the host hands the settings in.
  [[nodiscard]] std::optional<double> StoredRadius();

  [[nodiscard]] ModuleImage& Module() { return *fModule; }
  // The radius the module was handed, for the summary.
  [[nodiscard]] double Radius() const { return fRadius; }

 private:
  std::unique_ptr<ModuleImage> fModule;
  std::unique_ptr<SettingsStore> fStore;  // none when the host hands the settings in
  std::optional<std::vector<unsigned char>> fStored;
  std::optional<double> fSizeForRun;
  double fRadius = 20.0;
  void* (*fNewBlock)(size_t) = nullptr;
  bool fInitialized = false;
  bool fHandedIn = true;  // the stored block reached the module (or there was none)
  Use fUse = Use::Saving;
  bool fLeaveStored = false;
};

}  // namespace host
