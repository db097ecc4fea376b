// The module's life in the host: loaded, handed its stored settings block,
// and at the end asked for the block again, which is stored when it changed.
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
  bool Open(const Options& options, std::string& error);
  // What the run does with the module: only the settings panel can change its block.
  enum class Use { Saving, Configuring };

  // Hands the module its settings block: the --size radius when given (the
  // stored block is then left alone), else the stored one. Warnings about a
  // bad settings file go to standard error.
  void Initialize(Use use);
  // module_cleanup, then the block is stored if it differs from the file's.
  // A store that was refused at the start is left alone; that is a failure
  // only when the panel was shown, since only then can a change be lost.
  bool Finish(std::string& error);

  [[nodiscard]] ModuleImage& Module() { return *fModule; }
  // The radius the module was handed, for the summary.
  [[nodiscard]] double Radius() const { return fRadius; }

 private:
  std::unique_ptr<ModuleImage> fModule;
  std::unique_ptr<SettingsStore> fStore;  // none when the host hands the settings in
  std::optional<std::vector<unsigned char>> fStored;
  std::optional<double> fSizeForRun;
  double fRadius = 20.0;
  bool fInitialized = false;
  Use fUse = Use::Saving;
};

}  // namespace host
