#include "HostSession.h"

#include "Failure.h"
#include "ScreenLimits.h"
#include "SettingsBlock.h"
#include "StopSignals.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {
namespace {

// The panel stores whole radii from 5 up: a stored radius under a pixel (a
// damaged file, most often) would draw nothing, and one the command line
// refuses would ask for more memory than any screen needs.
std::string WhyNoRadius(const unsigned char* block) {
  const double radius = ReadSettingsBlock(block);
  if (radius >= 1 && FitsRadiusLimits(radius)) return {};
  char text[64];
  std::snprintf(text, sizeof text, "a radius of %g pixels", radius);
  return text;
}

}  // namespace

bool HostSession::Open(const Options& options, std::string& error, void* (*newBlock)(size_t)) {
  // A block from the C library's allocator, which the module frees when it accepts it.
  fNewBlock = newBlock != nullptr ? newBlock : std::malloc;
  const std::string path = options.module.empty() ? DefaultModulePath() : options.module;
  fModule = ModuleImage::Open(path, error);
  if (!fModule) return false;
  fSizeForRun = options.size;
  // A host that starts zulp on its own window hands it its settings on the
  // command line: the stored file is then neither read nor written, so that
  // the host's dialog and the screen never disagree.
  // So does the zulp that starts one saver per screen: it reads the store once, for all of them.
  const char* saverWindow = std::getenv("XSCREENSAVER_WINDOW");
  if (options.windowId || options.saverOf || (saverWindow != nullptr && saverWindow[0] != '\0')) return true;
  fStore = std::make_unique<SettingsStore>(options.settings.empty() ? SettingsStore::DefaultPath(fModule->Name())
                                                                    : options.settings);
  return true;
}

std::optional<double> HostSession::StoredRadius() {
  if (!fStore) return std::nullopt;
  std::string warning;
  fStored = fStore->Load(kSettingsBlockSize, warning, WhyNoRadius);
  if (!warning.empty()) Report(warning);
  if (!fStored) return std::nullopt;
  return ReadSettingsBlock(fStored->data());
}

void HostSession::Initialize(Use use) {
  fUse = use;
  std::string warning;
  if (fStore) fStored = fStore->Load(kSettingsBlockSize, warning, WhyNoRadius);
  if (!warning.empty()) Report(warning);

  unsigned char bytes[kSettingsBlockSize];
  if (fSizeForRun) {
    WriteSettingsBlock(bytes, *fSizeForRun);
  } else if (fStored) {
    std::memcpy(bytes, fStored->data(), kSettingsBlockSize);
  } else {
    fInitialized = true;
    return;  // no block: the module keeps its default
  }
  fRadius = ReadSettingsBlock(bytes);
  if (void* block = fNewBlock(kSettingsBlockSize)) {
    std::memcpy(block, bytes, kSettingsBlockSize);
    fModule->initialize(block, int32(kSettingsBlockSize));
  } else {
    fHandedIn = false;
    fRadius = 20.0;
    std::fprintf(stderr, "zulp: no memory to hand the module its settings; it starts from its default, and the "
                         "stored settings are left as they were\n");
  }
  fInitialized = true;
}

bool HostSession::Finish(std::string& error) {
  if (!fInitialized) return true;
  fInitialized = false;
  void* block = nullptr;
  int32 size = 0;
  fModule->cleanup(&block, &size);
  bool stored = true;
  // A run with --size leaves the stored setting as it was.
  const bool changed = block != nullptr && size > 0 &&
                       (!fStored || fStored->size() != size_t(size) || std::memcmp(fStored->data(), block, size_t(size)) != 0);
  if (fStore && !fSizeForRun && fUse == Use::Configuring && fHandedIn && !fLeaveStored && changed) {
    // A stop signal now lets the store finish.
    StopSignals::Hold hold;
    stored = fStore->Save(block, size_t(size), error);
  }
  std::free(block);
  return stored;
}

}  // namespace host
