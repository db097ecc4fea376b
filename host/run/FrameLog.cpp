#include "FrameLog.h"

#include "Errors.h"
#include "FrameRateOverlay.h"
#include "OS.h"
#include "Painter.h"
#include "PngFile.h"
#include "StopSignals.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace host {
namespace {

constexpr const char* kFramePrefix = "frame-";
constexpr const char* kFrameSuffix = ".png";

// The frame's number in a recorded file's name (frame-000042.png), if it is one.
std::optional<int64> FrameNumberOf(const std::string& name) {
  const size_t prefix = std::strlen(kFramePrefix), suffix = std::strlen(kFrameSuffix);
  if (name.size() < prefix + 6 + suffix || name.compare(0, prefix, kFramePrefix) != 0 ||
      name.compare(name.size() - suffix, suffix, kFrameSuffix) != 0) {
    return std::nullopt;
  }
  const std::string digits = name.substr(prefix, name.size() - prefix - suffix);
  if (digits.size() > 18 || digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
  return int64(std::stoll(digits));
}

std::string FrameName(int64 number) {
  char name[32];
  std::snprintf(name, sizeof name, "%s%06" PRId64 "%s", kFramePrefix, number, kFrameSuffix);
  return name;
}

// Makes the folder and any missing parents.
bool MakeFolders(const std::string& folder, std::string& error) {
  struct stat status {};
  if (stat(folder.c_str(), &status) == 0) return true;
  const size_t slash = folder.find_last_of('/');
  if (slash != std::string::npos && slash > 0 && !MakeFolders(folder.substr(0, slash), error)) return false;
  if (mkdir(folder.c_str(), 0777) != 0 && errno != EEXIST) {
    error = std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace

std::optional<Failure> FrameLog::EndAfter(int64 last, bool keep, render::HalfOpenBox keepBox, int32 frameWidth,
                                          int32 frameHeight, color_space space) {
  fLast = last;
  fKeeps = keep && last > 0;
  fKeepBox = keepBox;
  if (!fKeeps) return std::nullopt;
  const int32 width = keepBox.IsEmpty() ? frameWidth : keepBox.Width();
  const int32 height = keepBox.IsEmpty() ? frameHeight : keepBox.Height();
  if (fCopy.Allocate(width, height, space) != B_OK) {
    return EnvironmentFailure("not enough memory for a " + std::to_string(width) + "x" + std::to_string(height) +
                              " frame");
  }
  return std::nullopt;
}

std::optional<Failure> FrameLog::RecordInto(const std::string& folder, int64 every) {
  fFolder = folder;
  fEvery = every;
  if (folder.empty()) return std::nullopt;
  std::string error;
  if (!MakeFolders(folder, error)) return RuntimeFailure("cannot create '" + folder + "': " + error);
  // Stepped with an error code: a folder that fails to read part way throws nothing.
  std::error_code unreadable;
  for (std::filesystem::directory_iterator entry(folder, unreadable), end; !unreadable && entry != end;
       entry.increment(unreadable)) {
    if (const auto number = FrameNumberOf(entry->path().filename().string())) fEarlier.push_back(*number);
  }
  std::sort(fEarlier.begin(), fEarlier.end());
  return std::nullopt;
}

std::string FrameLog::EarlierFramesLeft() const {
  // This recording wrote every fEvery-th frame up to its fRecorded-th file.
  std::vector<int64> left;
  for (const int64 number : fEarlier) {
    if (number < 1 || number % fEvery != 0 || number / fEvery > fRecorded) left.push_back(number);
  }
  if (left.empty()) return {};
  // The first few by name, and how many more.
  constexpr size_t kNamed = 3;
  std::string which;
  for (size_t i = 0; i < std::min(left.size(), kNamed); ++i) which += (i == 0 ? "" : ", ") + FrameName(left[i]);
  if (left.size() > kNamed) which += " and " + std::to_string(left.size() - kNamed) + " more";
  return "'" + fFolder + "' still holds " + std::to_string(left.size()) +
         (left.size() == 1 ? " frame file" : " frame files") + " of an earlier recording (" + which +
         "), left as " + (left.size() == 1 ? "it was" : "they were");
}

void FrameLog::Observe(const render::Surface& frame) {
  const int64 count = fStats.Frames() + 1;
  if (fLast >= 0 && count > fLast) return;  // frames after the last asked for
  fStats.CountFrame();
  if (!fFolder.empty() && count % fEvery == 0 && fRecordError.empty()) {
    char name[32];
    std::snprintf(name, sizeof name, "/%s%06" PRId64 "%s", kFramePrefix, count, kFrameSuffix);
    // A stop signal cuts a long write short: the main thread waits for this frame to end.
    if (WritePng(fFolder + name, frame, fRecordError, [] { return StopSignals::Take() != 0; })) ++fRecorded;
  }
  if (count == fLast) {
    if (fKeeps) {
      const render::Surface& into = fCopy.View();
      render::CopyPixels(into, into.Box(), into.Box(), frame, fKeepBox.IsEmpty() ? frame.Box() : fKeepBox);
      fKept = true;
    }
    fEnding.Request();
  }
  if (fOverlay != nullptr) ShowRate();
}

void FrameLog::ShowRate() {
  const bigtime_t now = system_time();
  if (fRateShown == 0) {
    fRateShown = now;
    fCpuShown = ProcessCpuTime();
    fFramesShown = fStats.Frames();
    return;
  }
  if (now - fRateShown < 1000000) return;
  const bigtime_t cpu = ProcessCpuTime();
  const int64 count = fStats.Frames();
  char text[64];
  std::snprintf(text, sizeof text, "%.1f fps, %.0f%% CPU", double(count - fFramesShown) * 1e6 / double(now - fRateShown),
                100.0 * double(cpu - fCpuShown) / double(now - fRateShown));
  fOverlay->SetText(text);
  fRateShown = now;
  fCpuShown = cpu;
  fFramesShown = count;
}

}  // namespace host
