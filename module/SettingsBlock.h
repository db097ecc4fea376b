// The settings block's layout, shared by the module, the host and the tests:
// 8 bytes, the radius as an IEEE 754 double, least significant byte first on
// every host.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

inline constexpr std::size_t kSettingsBlockSize = 8;

[[nodiscard]] inline double ReadSettingsBlock(const void* block) {
  const auto* bytes = static_cast<const unsigned char*>(block);
  std::uint64_t bits = 0;
  for (int i = int(kSettingsBlockSize) - 1; i >= 0; --i) bits = bits << 8 | bytes[i];
  return std::bit_cast<double>(bits);
}

inline void WriteSettingsBlock(void* block, double radius) {
  auto* bytes = static_cast<unsigned char*>(block);
  std::uint64_t bits = std::bit_cast<std::uint64_t>(radius);
  for (std::size_t i = 0; i < kSettingsBlockSize; ++i, bits >>= 8) bytes[i] = static_cast<unsigned char>(bits);
}
