// Detects and predicts 24-bit image data (not built yet).
#pragma once

#include "coder/coding_state.h"
#include "model/primitives/weight_mixer.h"

namespace korvanth {

class ImageModel {
 public:
  explicit ImageModel(CodingState& state) : state_(state) {}

  // Adds the image inputs while an image is coded; returns its row length, else 0.
  int run(WeightMixer& mixer);

 private:
  [[maybe_unused]] CodingState& state_;
};

}  // namespace korvanth
