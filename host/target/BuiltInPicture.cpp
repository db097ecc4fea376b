#include "BuiltInPicture.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <system_error>
#include <thread>
#include <vector>

namespace host {
namespace {

// cos and sin of a third of a turn: the green and blue hues lie that far from red.
constexpr float kThirdCos = -0.5f, kThirdSin = 0.866025f;
// Distances are looked up in steps of 1/16 pixel.
constexpr float kSteps = 16.0f;

uint32 Channel(float v) { return uint32(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f); }

// Fewer rows than this are not worth a thread of their own.
constexpr int32 kRowsPerBand = 64;
constexpr int32 kMostThreads = 8;

void PaintRows(const render::Surface& surface, const std::vector<float>& wave, int32 firstRow, int32 endRow) {
  const float cx = float(surface.width) / 2.0f, cy = float(surface.height) / 2.0f;
  for (int32 y = firstRow; y < endRow; ++y) {
    auto* row = reinterpret_cast<uint32*>(surface.Row(y));
    const float dy = float(y) - cy;
    for (int32 x = 0; x < surface.width; ++x) {
      // Hue turns around the centre: the angle's cosine and sine are the offset over the distance.
      const float dx = float(x) - cx;
      const float distance = std::sqrt(dx * dx + dy * dy);
      const float cosine = distance > 0 ? dx / distance : 1.0f, sine = distance > 0 ? dy / distance : 0.0f;
      const float shade = wave[size_t(distance * kSteps)];
      float r = (0.5f + 0.5f * cosine) * shade;
      float g = (0.5f + 0.5f * (cosine * kThirdCos + sine * kThirdSin)) * shade;
      float b = (0.5f + 0.5f * (cosine * kThirdCos - sine * kThirdSin)) * shade;
      // A checker of 16 pixels and a grid every 64.
      if (((x >> 4) ^ (y >> 4)) & 1) {
        r = r * 0.8f + 0.1f;
        g = g * 0.8f + 0.1f;
        b = b * 0.8f + 0.1f;
      }
      if (x % 64 == 0 || y % 64 == 0) r = g = b = 1.0f;
      row[x] = 0xff000000u | Channel(r) << 16 | Channel(g) << 8 | Channel(b);
    }
  }
}

}  // namespace

void PaintBuiltInPicture(const render::Surface& surface, int32 threads) {
  if (!surface.IsValid()) return;
  const float cx = float(surface.width) / 2.0f, cy = float(surface.height) / 2.0f;
  // Brightness waves outwards: its value for every distance, once, instead of a cosine a pixel.
  const float farthest = std::hypot(cx, cy) + 1.0f;
  std::vector<float> wave(size_t(farthest * kSteps) + 2);
  for (size_t i = 0; i < wave.size(); ++i) wave[i] = 0.75f + 0.25f * std::cos(float(i) / kSteps / 9.0f);

  if (threads <= 0) threads = std::clamp(int32(std::thread::hardware_concurrency()), 1, kMostThreads);
  const int32 bands = std::clamp((surface.height + kRowsPerBand - 1) / kRowsPerBand, 1, threads);
  const int32 rowsPerBand = (surface.height + bands - 1) / bands;
  std::vector<std::thread> helpers;
  helpers.reserve(size_t(bands - 1));
  // The calling thread paints the first band, and any band whose thread cannot be had.
  for (int32 band = 1; band < bands; ++band) {
    const int32 first = band * rowsPerBand, end = std::min(surface.height, first + rowsPerBand);
    if (first >= end) break;
    try {
      helpers.emplace_back(PaintRows, std::cref(surface), std::cref(wave), first, end);
    } catch (const std::system_error&) {
      PaintRows(surface, wave, first, end);
    }
  }
  PaintRows(surface, wave, 0, std::min(surface.height, rowsPerBand));
  for (std::thread& helper : helpers) helper.join();
}

}  // namespace host
