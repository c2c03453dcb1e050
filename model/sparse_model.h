// Predicts binary data from bytes at fixed gaps (not built yet).
#pragma once

#include "coder/coding_state.h"
#include "model/primitives/weight_mixer.h"

namespace korvanth {

class SparseModel {
 public:
  explicit SparseModel(CodingState& state) : state_(state) {}

  // Adds this bit's inputs.
  void run(WeightMixer& mixer);

 private:
  [[maybe_unused]] CodingState& state_;
};

}  // namespace korvanth
