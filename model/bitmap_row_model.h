// Predicts raw 1-bit images whose rows are 216 bytes (1728 pixels) long,
// pixels most significant bit first. Four shift registers follow the current
// row and the three rows above; three small pixel contexts, each a bit-history
// state and its map, give one input each. Runs on all general data, with no
// detection step.
#pragma once

#include <array>
#include <cstdint>

#include "model/primitives/coding_state.h"
#include "model/primitives/probability_map.h"
#include "model/primitives/slot_table.h"
#include "model/primitives/weight_mixer.h"

namespace korvanth {

class BitmapRowModel {
 public:
  static constexpr int kInputs = 3;
  static constexpr int kRowBytes = 216;
  static constexpr int kRegisters = 4;  // the current row and three above
  static constexpr int kContexts = 3;

  explicit BitmapRowModel(CodingState& state);

  // Learns the bit just coded and adds the three pixel inputs.
  void run(WeightMixer& mixer);

  // Register k: k = 0 the bits coded so far, k = 1..3 the pixels of the row
  // k up, taken 8 pixels ahead; newest in bit 0.
  std::uint32_t rowBits(int k) const { return rowBits_[k]; }
  std::uint32_t pixelContext(int i) const { return pixelContext_[i]; }

 private:
  void loadAbove();
  void shiftRegisters();
  void formContexts();

  CodingState& state_;
  std::array<std::uint32_t, kRegisters> rowBits_{};
  std::array<std::uint32_t, kContexts> pixelContext_{};
  // The bytes that registers 1..3 take their pixels from, byte k - 1 for
  // register k, and the history position they were loaded at.
  std::uint32_t above_ = 0;
  std::int64_t abovePosition_ = -1;
  AlignedArray<std::uint8_t> pixelStates_;
  std::array<StateProbabilityMap, kContexts> pixelMaps_;
};

}  // namespace korvanth
