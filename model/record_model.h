// Predicts data made of fixed-length records. The record length is detected
// from equal byte values recurring at the same distance; six hashed contexts
// combine the bytes one and two records up, the column within the record and
// the distances since the last byte and byte pair were seen. 36 inputs.
#pragma once

#include <array>
#include <cstdint>

#include "model/primitives/coding_state.h"
#include "model/primitives/context_components.h"
#include "model/primitives/slot_table.h"
#include "model/primitives/weight_mixer.h"

namespace korvanth {

class RecordModel {
 public:
  static constexpr int kContexts = 6;
  static constexpr int kInputs = 6 * kContexts;
  static constexpr int kInitialLength = 2;
  static constexpr int kMinLength = 2;
  static constexpr int kMaxLength = 1023;
  // Equal consecutive gaps of one length needed to adopt it.
  static constexpr int kRepeatsToDetect = 16;

  explicit RecordModel(CodingState& state);

  // At byte boundaries runs the detector and sets the contexts; adds this
  // bit's inputs.
  void run(WeightMixer& mixer);

  // The two halves of run, for an owner that starts every model's byte
  // before any model predicts (their table slots then load meanwhile):
  // startByte at byte boundaries only, then addInputs on every bit.
  void startByte();
  void addInputs(WeightMixer& mixer);

  int recordLength() const { return recordLength_; }
  int repeatCount(int length) const { return repeatCount_[static_cast<std::size_t>(length)]; }

 private:
  void detectLength(int c1, std::int32_t gap);
  void setContexts();

  CodingState& state_;
  int recordLength_ = kInitialLength;
  AlignedArray<std::uint8_t> repeatCount_;
  AlignedArray<std::int32_t> lastPos_;   // per byte value: p just after its last occurrence
  AlignedArray<std::int32_t> prevPos_;   // per byte value: the lastPos before that
  AlignedArray<std::int32_t> pairPos_;   // per pair of last two bytes: p just after it
  std::array<HashedContext, kContexts> contexts_;
  RunLanes<runLanesFor(kContexts)> runLanes_;
};

}  // namespace korvanth
