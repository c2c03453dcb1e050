// Predicts text from words, columns and the byte above (not built yet).
#pragma once

#include "coder/coding_state.h"
#include "model/primitives/weight_mixer.h"

namespace korvanth {

class WordModel {
 public:
  explicit WordModel(CodingState& state) : state_(state) {}

  // Adds this bit's inputs.
  void run(WeightMixer& mixer);

 private:
  [[maybe_unused]] CodingState& state_;
};

}  // namespace korvanth
