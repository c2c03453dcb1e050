// The already coded bytes around the byte about to be coded in a 24-bit image
// (3 bytes per pixel, rows of `rowLength` bytes), and the quantities the
// image contexts derive from them.
#pragma once

#include <array>
#include <cstdint>

#include "model/primitives/coding_state.h"

namespace korvanth {

struct PixelNeighbourhood {
  static constexpr int kPredictions = 6;

  // Reads the neighbours of the byte at the current position; any row length
  // is fine, the reads wrap around the history.
  static PixelNeighbourhood around(const CodingState& state, std::int32_t rowLength);

  int left = 0;      // same channel, one pixel left
  int up = 0;        // same channel, one row up
  int upLeft = 0;
  int upRight = 0;
  int leftLeft = 0;  // two pixels left
  int upUp = 0;      // two rows up
  int c1 = 0;        // the last two bytes (earlier channels)
  int c2 = 0;
  int channel = 0;   // position mod 3

  int neighbourSum() const { return left + upRight + up + upLeft; }
  // LogTable of a scaled variance of the four neighbours: local contrast.
  int contrastLog() const;
  // The values that pick the blocks of the six direct maps: five linear
  // predictions of the byte and one neighbour mean + contrast class.
  std::array<int, kPredictions> mapSelectors() const;

  // The first entry of the block a selector picks in a map of `entries`
  // entries (a multiple of 256): selectors wrap onto the blocks.
  static int blockBase(int selector, int entries) {
    return static_cast<int>((static_cast<std::uint32_t>(selector) << 8) & static_cast<std::uint32_t>(entries - 256));
  }
};

}  // namespace korvanth
