// Predicts the next bit from the most recent earlier occurrence of the bytes
// just coded, found through a hash of the last few bytes. Its strength grows
// with the match length, which it also reports to the model set.
#pragma once

#include <cstdint>

#include "model/primitives/coding_state.h"
#include "model/primitives/slot_table.h"
#include "model/primitives/weight_mixer.h"

namespace korvanth {

class MatchModel {
 public:
  static constexpr int kMaxLength = 2047;

  explicit MatchModel(CodingState& state);

  // Adds two inputs; returns the length reported for the current byte (0..2048).
  int run(WeightMixer& mixer);

  int matchLength() const { return matchLength_; }

 private:
  // The table entry of the rolling hash once `byte` is added to it.
  std::uint32_t hashAfter(std::uint32_t byte) const;

  CodingState& state_;
  std::uint32_t tableSize_;
  std::uint32_t historySize_;  // only matches nearer than this are taken
  AlignedArray<std::int32_t> positionTable_;
  std::uint32_t rollingHash_ = 0;
  std::uint32_t matchPointer_ = 0;
  int matchLength_ = 0;
  int reportedLength_ = 0;
};

}  // namespace korvanth
