/*
 * Gathers the coded bytes around a position and reduces them to a contrast measure and block
 * selectors.
 */
#include "model/image/pixel_neighbourhood.h"

#include "model/primitives/logistic.h"

namespace korvanth {

namespace {
constexpr int kBytesPerPixel = 3;
// The scaled variance is at most 65025 >> 2 = 16256, well inside this range.
constexpr int kContrastMask = 0xFFFF;        // LogTable index range
// Bits 7 and 8, clear of the sum part, which is at most 1020 >> 3 = 127.
constexpr int kContrastClassBits = 0x180;    // top two bits of contrastLog * 2
int square(int x) { return x * x; }
}  // namespace

PixelNeighbourhood PixelNeighbourhood::around(const CodingState& s, std::int32_t rowLength) {
  const std::int64_t pos = s.historyPosition;
  const std::int64_t r = rowLength;
  PixelNeighbourhood n;
  n.left = s.at(pos - kBytesPerPixel);
  n.up = s.at(pos - r);
  n.upLeft = s.at(pos - r - kBytesPerPixel);
  n.upRight = s.at(pos - r + kBytesPerPixel);
  n.leftLeft = s.at(pos - 2 * kBytesPerPixel);
  n.upUp = s.at(pos - 2 * r);
  n.c1 = s.at(pos - 1);
  n.c2 = s.at(pos - 2);
  // Counted from the start of the history, not of the image, so a number stands for no fixed
  // colour.
  n.channel = static_cast<int>(pos % kBytesPerPixel);
  return n;
}

int PixelNeighbourhood::contrastLog() const {
  const int sum = neighbourSum();
  // Never negative: four squares sum to at least a quarter of their sum squared.
  const int v = (square(left) + square(upRight) + square(up) + square(upLeft) - square(sum) / 4) >> 2;
  return kLogTable[v & kContrastMask];
}

// Predictions are halved and may be negative: left 0, up 0, upLeft 10 gives -5, which blockBase
// wraps to block 251 of 256.
std::array<int, PixelNeighbourhood::kPredictions> PixelNeighbourhood::mapSelectors() const {
  return {
      (left + up) >> 1,
      (left + up - upLeft) >> 1,
      (2 * left - leftLeft) >> 1,
      (2 * up - upUp) >> 1,
      (left + up - upRight) >> 1,
      (neighbourSum() >> 3) | ((contrastLog() * 2) & kContrastClassBits),
  };
}

}  // namespace korvanth
