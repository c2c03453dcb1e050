#include "model/primitives/weight_mixer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "model/primitives/logistic.h"
#include "model/primitives/mixer_kernels.h"

namespace korvanth {

namespace {
constexpr int kErrorScale = 7;      // learning rate of every weight set
constexpr int kFirstLayerShift = 5;  // dot product -> stretch, with a second layer
constexpr int kSingleLayerShift = 8; // dot product -> stretch, without one

// logistic(d) for every d from -2048 to 2048, beyond which it stays 0 and
// 4095: one load per prediction in place of two and an interpolation.
constexpr int kSquashLimit = 2048;
constexpr std::array<std::uint16_t, 2 * kSquashLimit + 1> kSquashTable = [] {
  std::array<std::uint16_t, 2 * kSquashLimit + 1> table{};
  for (int d = -kSquashLimit; d <= kSquashLimit; ++d) table[static_cast<std::size_t>(d + kSquashLimit)] = static_cast<std::uint16_t>(logistic(d));
  return table;
}();

inline int squash(int d) { return kSquashTable[static_cast<std::size_t>(std::clamp(d, -kSquashLimit, kSquashLimit) + kSquashLimit)]; }
}  // namespace

WeightMixer::WeightMixer(TableMemory& memory, int inputs, int sets, int selections, kernels::KernelKind kernel)
    : kernel_(kernel),
      inputCapacity_((inputs + 7) & ~7),
      selectCapacity_(selections),
      sets_(sets),
      inputs_(memory.allocate<std::int16_t>(static_cast<std::size_t>(inputCapacity_))),
      weights_(memory.allocate<std::int16_t>(static_cast<std::size_t>(inputCapacity_) * sets)),
      chosenSets_(memory.allocate<std::int32_t>(static_cast<std::size_t>(selections))),
      outputs_(memory.allocate<std::int32_t>(static_cast<std::size_t>(selections))) {
  for (int i = 0; i < selectCapacity_; ++i) outputs_[i] = 2048;
  if (selectCapacity_ > 1) nextLayer_ = std::make_unique<WeightMixer>(memory, selections, 1, 1, kernel);
}

int WeightMixer::predict() {
  while (inputCount_ & 7) inputs_[inputCount_++] = 0;
  if (nextLayer_) {
    std::int32_t dots[kernels::kMaxFusedSets];
    const std::int16_t* sets[kernels::kMaxFusedSets];
    for (int done = 0; done < chosenCount_; done += kernels::kMaxFusedSets) {
      const int count = std::min(chosenCount_ - done, kernels::kMaxFusedSets);
      for (int i = 0; i < count; ++i) sets[i] = weights_ + chosenSets_[done + i] * inputCapacity_;
      kernels::dotProducts(kernel_, inputs_, sets, count, inputCount_, dots);
      for (int i = 0; i < count; ++i) outputs_[done + i] = squash(dots[i] >> kFirstLayerShift);
    }
    return nextLayer_->combine(lastTrainingBit_, outputs_, chosenCount_);
  }
  outputs_[0] = squash(kernels::dotProduct(kernel_, inputs_, weights_, inputCount_) >> kSingleLayerShift);
  return outputs_[0];
}

// As update(bit), then add(logit(p[i])) for every i, selectSet(0, 1) and
// predict(), with the second layer's one set of at most eight weights done
// in one vector step each.
int WeightMixer::combine(int bit, const std::int32_t* p, int count) {
  if (inputCapacity_ != 8) {
    update(bit);
    for (int i = 0; i < count; ++i) add(logit(p[i]));
    selectSet(0, 1);
    return predict();
  }
  lastTrainingBit_ = bit;
  // The set is trained over the eight inputs of the last prediction, unused
  // ones zero (which leaves their weights alone).
  if (chosenCount_ != 0) kernels::train8(inputs_, weights_, ((bit << 12) - outputs_[0]) * kErrorScale);
  std::memset(inputs_, 0, 8 * sizeof(std::int16_t));  // one store, where a loop would become a call
  for (int i = 0; i < count; ++i) inputs_[i] = static_cast<std::int16_t>(logit(p[i]));
  inputCount_ = 8;
  chosenSets_[0] = 0;
  chosenCount_ = 1;
  outputs_[0] = squash(kernels::dotProduct8(inputs_, weights_) >> kSingleLayerShift);
  return outputs_[0];
}

void WeightMixer::update(int bit) {
  lastTrainingBit_ = bit;
  std::int16_t* sets[kernels::kMaxFusedSets];
  int errors[kernels::kMaxFusedSets];
  for (int done = 0; done < chosenCount_; done += kernels::kMaxFusedSets) {
    const int count = std::min(chosenCount_ - done, kernels::kMaxFusedSets);
    for (int i = 0; i < count; ++i) {
      sets[i] = weights_ + chosenSets_[done + i] * inputCapacity_;
      errors[i] = ((bit << 12) - outputs_[done + i]) * kErrorScale;
    }
    kernels::trainSets(kernel_, inputs_, sets, errors, count, inputCount_);
  }
  chosenCount_ = 0;
  setBase_ = 0;
  inputCount_ = 0;
}

}  // namespace korvanth
