// Predicts binary data whose structure shows in bytes at fixed distances:
// eight hashed contexts of byte pairs taken with gaps, and eight direct
// contexts, one per single earlier byte at distances 1 to 8. 96 inputs.
#pragma once

#include <array>
#include <cstdint>

#include "model/primitives/coding_state.h"
#include "model/primitives/context_components.h"
#include "model/primitives/weight_mixer.h"

namespace korvanth {

class SparseModel {
 public:
  static constexpr int kPairContexts = 8;
  static constexpr int kByteContexts = 8;
  static constexpr int kInputs = 6 * (kPairContexts + kByteContexts);

  explicit SparseModel(CodingState& state);

  // At byte boundaries sets the sixteen contexts; adds this bit's inputs.
  void run(WeightMixer& mixer);

  // The two halves of run, for an owner that starts every model's byte
  // before any model predicts (their table slots then load meanwhile):
  // startByte at byte boundaries only, then addInputs on every bit.
  void startByte();
  void addInputs(WeightMixer& mixer);

  // The context last given to slot 0..15 (pairs first, then the single bytes).
  std::uint32_t context(int slot) const { return contexts_[slot]; }

 private:
  void setContexts();

  CodingState& state_;
  std::array<HashedContext, kPairContexts> pairContexts_;
  std::array<DirectContext, kByteContexts> byteContexts_;
  RunLanes<runLanesFor(kPairContexts + kByteContexts)> runLanes_;  // pair contexts, then byte contexts
  std::array<std::uint32_t, kPairContexts + kByteContexts> contexts_{};
};

}  // namespace korvanth
