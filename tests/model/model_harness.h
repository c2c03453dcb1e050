// Drives the general models by hand: a run's table memory, history and coding
// state, moved on bit by bit exactly as the per-bit step does before the
// models run.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "model/primitives/coding_state.h"
#include "model/primitives/weight_mixer.h"

namespace korvanth::testing {

class ModelHarness {
 public:
  explicit ModelHarness(int level = 0)
      : history_(memory_.allocate<std::uint8_t>(kHistorySize)),
        state_(memory_, history_, memoryUnitForLevel(level)),
        mixer_(memory_, kMixerInputs, 1, 1) {}

  CodingState& state() { return state_; }
  // The mixer the models add to: the last coded bit's inputs.
  const WeightMixer& mixer() const { return mixer_; }

  // The byte state after `bit`: partial byte, history, position, recent bytes.
  void advance(int bit) {
    state_.recordBit(bit);
  }

  // Codes one bit and lets `model` run on it; returns the inputs it added.
  template <class Model>
  int codeBit(Model& model, int bit) {
    advance(bit);
    mixer_.update(bit);  // nothing chosen, so this only clears the inputs
    model.run(mixer_);
    return mixer_.inputCount();
  }

  template <class Model>
  void codeByte(Model& model, int c) {
    for (int i = 7; i >= 0; --i) codeBit(model, (c >> i) & 1);
  }

  template <class Model>
  void codeBytes(Model& model, std::string_view bytes) {
    for (char c : bytes) codeByte(model, static_cast<std::uint8_t>(c));
  }

 private:
  static constexpr int kMixerInputs = 512;

  TableMemory memory_;
  std::uint8_t* history_;
  CodingState state_;
  WeightMixer mixer_;
};

}  // namespace korvanth::testing
