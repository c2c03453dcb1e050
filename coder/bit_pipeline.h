// The step run once per coded bit, in both directions: update the byte state
// and history, ask the model set for its prediction and refine it through four
// secondary estimators of orders 0 to 3.
#pragma once

#include <memory>

#include "model/primitives/coding_state.h"
#include "model/primitives/secondary_estimator.h"
#include "model/mixing_predictor.h"

namespace korvanth {

class BitPipeline {
 public:
  BitPipeline(TableMemory& memory, std::uint8_t* history, int memoryUnit, const FormatRules& rules = {});
  ~BitPipeline();

  // Probability (0..4095) of a 1 for the coming bit.
  int probability() const { return probability_; }

  // Takes the bit just coded and prepares the next probability.
  void advance(int bit);

  CodingState& state() { return state_; }

 private:
  struct Models;  // created at the first bit, as every model table is

  CodingState state_;
  std::unique_ptr<Models> models_;
  int probability_ = 2048;
  // Per byte: the order 1 stage's row base and the order 2 and 3 stages'
  // context hashes, before the partial byte enters.
  int orderOneRow_ = 0;
  int orderTwoHash_ = 0;
  int orderThreeHash_ = 0;
};

}  // namespace korvanth
