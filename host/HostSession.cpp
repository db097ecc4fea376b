#include "HostSession.h"

#include "SettingsBlock.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace host {
namespace {

// A block from the C library's allocator, which the module frees when it accepts it.
void* NewBlock(const void* bytes) {
  void* block = std::malloc(kSettingsBlockSize);
  if (block != nullptr) std::memcpy(block, bytes, kSettingsBlockSize);
  return block;
}

}  // namespace

bool HostSession::Open(const Options& options, std::string& error) {
  const std::string path = options.module.empty() ? DefaultModulePath() : options.module;
  fModule = ModuleImage::Open(path, error);
  if (!fModule) return false;
  fSizeForRun = options.size;
  // A host that starts zulp on its own window hands it its settings on the
  // command line: the stored file is then neither read nor written, so that
  // the host's dialog and the screen never disagree.
  const char* saverWindow = std::getenv("XSCREENSAVER_WINDOW");
  if (options.windowId || (saverWindow != nullptr && saverWindow[0] != '\0')) return true;
  fStore = std::make_unique<SettingsStore>(options.settings.empty() ? SettingsStore::DefaultPath(fModule->Name())
                                                                    : options.settings);
  return true;
}

void HostSession::Initialize(Use use) {
  fUse = use;
  std::string warning;
  if (fStore) fStored = fStore->Load(kSettingsBlockSize, warning);
  if (!warning.empty()) std::fprintf(stderr, "zulp: %s\n", warning.c_str());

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
  if (void* block = NewBlock(bytes)) fModule->initialize(block, int32(kSettingsBlockSize));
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
  if (fStore && !fSizeForRun && changed && (!fStore->Refused() || fUse == Use::Configuring)) {
    stored = fStore->Save(block, size_t(size), error);
  }
  std::free(block);
  return stored;
}

}  // namespace host
