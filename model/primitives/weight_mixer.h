// Two-layer integer mixer. Models add stretched predictions as inputs; the
// owner chooses a few weight sets; each chosen set makes one prediction, and a
// small second mixer combines them. Every chosen set is trained on the bit.
#pragma once

#include <cstdint>
#include <memory>

#include "model/primitives/assertions.h"
#include "model/primitives/logistic.h"
#include "model/primitives/mixer_kernels.h"
#include "model/primitives/platform.h"
#include "model/primitives/table_memory.h"

namespace korvanth {

class WeightMixer {
 public:
  static constexpr int kMaxSelections = 8;  // the second layer's inputs: one vector

  // `inputs` rounded up to a multiple of 8; `sets` weight sets; at most
  // `selections` (1 to kMaxSelections) chosen per bit (a second layer exists
  // when it is above 1).
  WeightMixer(TableMemory& memory, int inputs, int sets, int selections,
              kernels::KernelKind kernel = kernels::bestKernelKind());

  void add(int x) {
    KORVANTH_ASSERT(inputCount_ < inputCapacity_);
    inputs_[inputCount_++] = static_cast<std::int16_t>(x);
  }
  // Room for the next `count` inputs, to be written by the caller in order.
  std::int16_t* appendInputs(int count) {
    KORVANTH_ASSERT(count >= 0 && inputCount_ + count <= inputCapacity_);
    std::int16_t* next = inputs_ + inputCount_;
    inputCount_ += count;
    return next;
  }

  // Chooses set setBase + value, then moves setBase on by `range`.
  void selectSet(int value, int range) {
    KORVANTH_ASSERT(chosenCount_ < selectCapacity_ && value >= 0 && setBase_ + value < sets_);
    chosenWeights_[chosenCount_++] = weights_ + (setBase_ + value) * inputCapacity_;
    setBase_ += range;
  }

  // As selectSet, and starts loading the set's weights (as far as the last
  // bit's inputs reached), for a choice made while models still add inputs.
  void selectSetAhead(int value, int range) {
    selectSet(value, range);
    const std::int16_t* set = chosenWeights_[chosenCount_ - 1];
    // Two lines a step: the loop's own steps cost about as much as its prefetches.
    for (int i = 0; i < prefetchLines_; i += 2) {
      prefetchRead(set + i * kWeightsPerLine);
      prefetchRead(set + (i + 1) * kWeightsPerLine);
    }
  }

  // Probability 0..4095 that the coming bit is 1.
  int predict();

  // logit of the last predict()'s result; one load where there is a second layer.
  int stretchedPrediction() const { return nextLayer_ ? nextLayer_->stretch_ : logit(outputs_[0]); }

  // Trains the sets chosen for the previous bit with `bit`; clears the bit's state.
  void update(int bit);

  int inputCapacity() const { return inputCapacity_; }
  int inputCount() const { return inputCount_; }
  // Input number i of the current bit, as added.
  int input(int i) const { return inputs_[i]; }
  // The weight sets chosen for the current bit so far.
  int chosenCount() const { return chosenCount_; }
  int chosenSet(int i) const { return static_cast<int>((chosenWeights_[i] - weights_) / inputCapacity_); }
  const std::int16_t* weights(int set) const { return weights_ + set * inputCapacity_; }

 private:
  static constexpr int kWeightsPerLine = 64 / sizeof(std::int16_t);

  kernels::KernelKind kernel_;
  const kernels::FusedKernels& fused_;  // kernel_'s fused kernels
  int inputCapacity_;
  int selectCapacity_;
  int sets_;
  std::int16_t* inputs_;
  std::int16_t* weights_;
  std::int16_t** chosenWeights_;  // the chosen sets' weights, in the order chosen
  int chosenCount_ = 0;
  int setBase_ = 0;
  int inputCount_ = 0;
  // Cache lines the last bit's weights of a set spanned, rounded up to an even
  // number within the set.
  int prefetchLines_ = 0;
  int prefetchPairLimit_ = 0;
  std::int32_t* outputs_;
  int stretch_ = 0;           // logit(outputs_[0]), kept by the second layer
  int lastTrainingBit_ = 0;  // the bit given to the last update(), for the second layer
  std::unique_ptr<WeightMixer> nextLayer_;

  // The second layer's step: learns `bit`, then predicts from the first
  // layer's stretched outputs, packed as eight 16-bit lanes (unused ones 0).
  // Inline in predict(): out of line, the jump to it and its reloads of the
  // second layer's members took about five instructions a bit.
  KORVANTH_ALWAYS_INLINE int combine(int bit, std::uint64_t low, std::uint64_t high);

  // predict() and update()'s first layer over any number of chosen sets, in
  // steps of kMaxFusedSets.
  KORVANTH_NOINLINE int predictAnyCount();
  KORVANTH_NOINLINE void trainAnyCount(int bit);
  // The first layer's steps over `count` chosen sets from number `done` on
  // (at most kMaxFusedSets): one kernel call for all. Count is that number
  // where it is known when compiled (four, the most common choice, takes a
  // path without the checks on the count), or 0.
  // Predicts; returns the stretched outputs as four 16-bit lanes.
  template <int Count>
  std::uint64_t predictSets(int done, int count);
  // Trains with `bit`.
  template <int Count>
  void trainSets(int bit, int done, int count);
};

}  // namespace korvanth
