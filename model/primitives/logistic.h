// Conversions between 12-bit probabilities (0..4095, chance of a 1 in units of
// 1/4096) and the stretch domain (-2047..2047) in which the mixers add, plus a
// byte-valued logarithm. All tables are immutable and built at compile time.
#pragma once

#include <array>
#include <cstdint>

#include "model/primitives/assertions.h"

namespace korvanth {

// Probability at stretch (i - 16) * 128 for i = 0..32.
inline constexpr std::array<int, 33> kLogisticPoints = {
    1,    2,    3,    6,    10,   16,   27,   45,   73,   120,  194,
    310,  488,  747,  1101, 1546, 2047, 2549, 2994, 3348, 3607, 3785,
    3901, 3975, 4022, 4050, 4068, 4079, 4085, 4089, 4092, 4093, 4094};

// Stretch value -> probability, by interpolation between the 33 points.
constexpr int logistic(int d) {
  if (d > 2047) return 4095;
  if (d < -2047) return 0;
  const int w = d & 127;
  const int i = (d >> 7) + 16;
  return (kLogisticPoints[i] * (128 - w) + kLogisticPoints[i + 1] * w + 64) >> 7;
}

namespace detail {

constexpr std::array<std::int16_t, 4096> buildLogitTable() {
  std::array<std::int16_t, 4096> table{};
  int fill = 0;
  for (int x = -2047; x <= 2047; ++x) {
    const int v = logistic(x);
    for (int j = fill; j <= v; ++j) table[j] = static_cast<std::int16_t>(x);
    fill = v + 1;
  }
  table[4095] = 2047;
  return table;
}

// LogTable[x] is about 16 * log2(x), accumulated from the series of
// 1 / (2x - 1) so that no floating point is involved.
inline constexpr std::uint32_t kLogSeriesStart = 14155776;  // 0x00D80000
inline constexpr std::uint32_t kLogSeriesScale = 774541002;

constexpr std::array<std::uint8_t, 65536> buildLogTable() {
  std::array<std::uint8_t, 65536> table{};
  std::uint32_t accumulator = kLogSeriesStart;
  for (std::uint32_t x = 2; x < 65536; ++x) {
    accumulator += kLogSeriesScale / (2 * x - 1);
    table[x] = static_cast<std::uint8_t>(accumulator >> 24);
  }
  return table;
}

}  // namespace detail

inline constexpr std::array<std::int16_t, 4096> kLogitTable = detail::buildLogitTable();
inline constexpr std::array<std::uint8_t, 65536> kLogTable = detail::buildLogTable();

// Probability -> stretch value: the smallest x with logistic(x) >= p.
inline int logit(int p) {
  KORVANTH_ASSERT(p >= 0 && p < 4096);
  return kLogitTable[p];
}

// About 16 * log2(x) for any 32-bit x, 0..511.
inline int logOfValue(std::uint32_t x) {
  if (x >= (1u << 24)) return kLogTable[x >> 16] + 256;
  if (x >= 65536) return kLogTable[x >> 8] + 128;
  return kLogTable[x];
}

// Bytes the start-up tables stand for in the memory report.
inline constexpr std::size_t kLogitTableBytes = sizeof(kLogitTable);
inline constexpr std::size_t kLogTableBytes = sizeof(kLogTable);

}  // namespace korvanth
