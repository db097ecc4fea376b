#include "UsageChecks.h"

#include "BackendChoice.h"
#include "ReplacementFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace host {
namespace {

// The folder a path names its file in ("." for a bare name); never throws.
std::string FolderOf(const std::string& file) {
  const size_t slash = file.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : file.substr(0, slash);
}

// xscreensaver's helper takes an RSS or Atom feed's address for a folder.
bool IsFeedAddress(const std::string& place) {
  return place.rfind("http://", 0) == 0 || place.rfind("https://", 0) == 0;
}

// The folder --record writes into: there already, or to be made in a folder that is.
bool CheckRecordFolder(const std::string& folder, std::string& error) {
  if (folder.empty()) return true;
  struct stat status {};
  if (stat(folder.c_str(), &status) != 0) {
    if (errno == ENOENT) return true;  // made at the start of the run, which says so if it cannot
    error = "cannot record into '" + folder + "': " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    error = "cannot record into '" + folder + "': it is not a folder";
    return false;
  }
  std::string trialError;
  if (!CheckWritablePlace(folder + "/frame-000000.png", trialError)) {
    error = "cannot record into '" + folder + "': " + trialError.substr(trialError.rfind(": ") + 2);
    return false;
  }
  return true;
}

}  // namespace

bool CheckWritablePlace(const std::string& file, std::string& error) {
  if (file.empty()) return true;
  const std::string folder = FolderOf(file);
  struct stat status {};
  if (stat(folder.c_str(), &status) != 0) {
    error = errno == ENOENT ? "cannot write '" + file + "': folder '" + folder + "' does not exist"
                            : "cannot write '" + file + "': " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(status.st_mode)) {
    error = "cannot write '" + file + "': '" + folder + "' is not a folder";
    return false;
  }
  if (lstat(file.c_str(), &status) == 0) {
    // A device, a FIFO or a socket is never replaced by a picture; a symlink is replaced, not followed.
    struct stat target {};
    if (S_ISDIR(status.st_mode) || (S_ISLNK(status.st_mode) && stat(file.c_str(), &target) == 0 && S_ISDIR(target.st_mode))) {
      error = "cannot write '" + file + "': it is a folder";
      return false;
    }
    if (!S_ISREG(status.st_mode) && !S_ISLNK(status.st_mode)) {
      error = "cannot write '" + file + "': it is not a regular file";
      return false;
    }
  } else if (errno != ENOENT) {
    error = "cannot write '" + file + "': " + std::strerror(errno);
    return false;
  }
  // An unnamed file tells without leaving anything behind, whatever ends zulp meanwhile.
  const int unnamed = open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
  if (unnamed >= 0) {
    close(unnamed);
    return true;
  }
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    error = "cannot write '" + file + "': " + std::strerror(errno);
    return false;
  }
  ReplacementFile trial;  // a file system without unnamed files: a named one, removed again at once
  std::string reason;
  if (!trial.Open(file, ReplacementFile::Access::AsUmaskAllows, reason)) {
    error = "cannot write '" + file + "': " + reason;
    return false;
  }
  return true;
}

std::string HeadlessOutPath(const Options& options) {
  if (!options.out.empty()) return options.out;
  if (options.config) return "zulp-panel.png";  // the panel's view alone
  return options.record.empty() ? "zulp.png" : "";
}

std::optional<Failure> CheckUsage(const Options& options, Backend backend) {
  // --root with --window-id is how xscreensaver's dialog runs its preview: the given window.
  const int modes = int(options.window) + int(options.fullscreen) + int(options.root || bool(options.windowId));
  if (modes > 1) return UsageFailure("choose one of --window, --fullscreen, --root and --window-id");
  if (modes > 0 && backend == Backend::Headless) return UsageFailure("--headless cannot go with a display mode");
  if (options.every != 1 && options.record.empty()) return UsageFailure("--every goes with --record");
  const bool onDisplay = backend != Backend::Headless;
  if (onDisplay) {
    // The display gives the screen, and frames go to the screen, not to files.
    for (const auto& [given, name] : {std::pair{!options.record.empty(), "--record"},
                                      std::pair{options.screenWidth > 0, "--screen"}}) {
      if (given) return UsageFailure(std::string(name) + " needs --headless: on a display the screen is the display's");
    }
  }
  if (backend == Backend::X11) {
    const std::string saverWindow = BackendEnvironment::Current().saverWindow;
    if (options.root && !saverWindow.empty() && !XScreenSaverWindow()) {
      return UsageFailure("XSCREENSAVER_WINDOW holds '" + saverWindow + "', which is no window id (decimal or 0x hex)");
    }
  }
  const bool choosesPicture = options.pictureFrom != PictureSource::AsXScreenSaverSays || !options.imageFolder.empty();
  if (choosesPicture) {
    if (!options.root || backend != Backend::X11) {
      return UsageFailure("--picture-from and --image-folder choose what xscreensaver's helper shows: they go with --root on X11");
    }
    if (!options.image.empty()) return UsageFailure("--image gives the picture itself: leave out --picture-from and --image-folder");
    if (!options.imageFolder.empty() && !IsFeedAddress(options.imageFolder)) {
      struct stat status {};
      if (stat(options.imageFolder.c_str(), &status) != 0) {
        return UsageFailure("--image-folder '" + options.imageFolder + "': " + std::strerror(errno));
      }
      if (!S_ISDIR(status.st_mode)) return UsageFailure("--image-folder '" + options.imageFolder + "' is not a folder");
    }
  }
  std::string error;
  if (!CheckWritablePlace(onDisplay ? options.out : HeadlessOutPath(options), error) ||
      !CheckRecordFolder(options.record, error)) {
    return UsageFailure(error);
  }
  if (!options.previewOut.empty() && (!options.config || onDisplay)) {
    return UsageFailure("--preview-out goes with --config and --headless");
  }
  if (!CheckWritablePlace(options.previewOut, error)) return UsageFailure(error);
  return std::nullopt;
}

}  // namespace host
