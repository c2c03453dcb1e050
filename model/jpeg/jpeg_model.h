// Predicts the entropy-coded data of baseline JPEG images. The tracker
// decodes the Huffman codes in step with the coder; fifteen contexts built
// from the code being read, the position in the MCU and the coefficients
// already seen select bit histories, which a private mixer and two
// secondary estimators turn into one input of the main mixer.
#pragma once

#include <cstdint>
#include <memory>

#include "model/primitives/coding_state.h"
#include "model/jpeg/jpeg_tracker.h"
#include "model/primitives/weight_mixer.h"

namespace korvanth {

class JpegModel {
 public:
  static constexpr int kContexts = 15;

  explicit JpegModel(CodingState& state);
  ~JpegModel();

  // Once per coded bit, before every other model. Returns non-zero while a
  // JPEG image is being coded (from its header segments on); adds exactly
  // one input to `mainMixer` while it predicts the image's scan, else none.
  int predictJpeg(WeightMixer& mainMixer) {
    if (tracker_.idleWithinByte()) return tracker_.reportedActive();
    return predictJpegBit(mainMixer);
  }

  const JpegTracker& tracker() const { return tracker_; }
  // Which byte (1..7) of its 8-byte slot context i reads for the coming bit.
  int stateByteInSlot(int i) const;

 private:
  struct Components;  // created at the first prediction

  // predictJpeg past the test for bits outside images.
  int predictJpegBit(WeightMixer& mainMixer);
  void stepStates();
  void hashContexts(std::uint32_t hc, int coef, int zpos);
  void addContextInputs();

  CodingState& state_;
  JpegTracker tracker_;
  std::unique_ptr<Components> components_;
  int hashPhase_ = 0;          // 0 when the contexts are hashed anew, then 1 and 2
  bool stateRefsSet_ = false;  // false until the first prediction chose its states
};

}  // namespace korvanth
