// Tracks and predicts baseline JPEG data (not built yet).
#pragma once

#include "coder/coding_state.h"
#include "model/primitives/weight_mixer.h"

namespace korvanth {

class JpegModel {
 public:
  explicit JpegModel(CodingState& state) : state_(state) {}

  // Adds at most one input; returns non-zero while a JPEG image is coded.
  int run(WeightMixer& mixer);

 private:
  [[maybe_unused]] CodingState& state_;
};

}  // namespace korvanth
