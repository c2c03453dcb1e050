// Predicts the pixel bytes of embedded 24-bit BMP and TIFF images from their
// neighbours: six direct maps over linear predictions and eight hashed
// contexts over quantised neighbours, 54 mixer inputs per bit in all. The
// detector decides which bytes are pixels.
#pragma once

#include <array>

#include "model/primitives/coding_state.h"
#include "model/image/image_detector.h"
#include "model/primitives/context_components.h"
#include "model/primitives/probability_map.h"
#include "model/primitives/weight_mixer.h"

namespace korvanth {

class ImageModel {
 public:
  static constexpr int kMaps = 6;
  static constexpr int kContexts = 8;
  static constexpr int kInputs = kMaps + 6 * kContexts;

  explicit ImageModel(CodingState& state);

  // Call once per coded bit. Adds the image inputs while an image is coded
  // and returns its row length then, else adds nothing and returns 0.
  int run(WeightMixer& mixer) {
    const int rowLength = detector_.step(state_);
    if (rowLength != 0) predictPixelBit(mixer, rowLength);
    return rowLength;
  }

  const ImageDetector& detector() const { return detector_; }

 private:
  // run() on a pixel byte's bit: adds the inputs.
  void predictPixelBit(WeightMixer& mixer, std::int32_t rowLength);
  void setContexts(std::int32_t rowLength);

  CodingState& state_;
  ImageDetector detector_;
  std::array<DirectProbabilityMap, kMaps> imageMaps_;
  std::array<HashedContext, kContexts> imageContexts_;
  RunLanes<runLanesFor(kContexts)> runLanes_;
};

}  // namespace korvanth
