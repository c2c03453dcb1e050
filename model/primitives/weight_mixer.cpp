#include "model/primitives/weight_mixer.h"

#include <algorithm>

#include "model/primitives/logistic.h"
#include "model/primitives/mixer_kernels.h"

namespace korvanth {

namespace {
constexpr int kErrorScale = 7;      // learning rate of every weight set
constexpr int kFirstLayerShift = 5;  // dot product -> stretch, with a second layer
constexpr int kSingleLayerShift = 8; // dot product -> stretch, without one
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
    WeightMixer& layer = *nextLayer_;
    layer.update(lastTrainingBit_);
    std::int32_t dots[kernels::kMaxFusedSets];
    const std::int16_t* sets[kernels::kMaxFusedSets];
    for (int done = 0; done < chosenCount_; done += kernels::kMaxFusedSets) {
      const int count = std::min(chosenCount_ - done, kernels::kMaxFusedSets);
      for (int i = 0; i < count; ++i) sets[i] = weights_ + chosenSets_[done + i] * inputCapacity_;
      kernels::dotProducts(kernel_, inputs_, sets, count, inputCount_, dots);
      for (int i = 0; i < count; ++i) {
        outputs_[done + i] = logistic(dots[i] >> kFirstLayerShift);
        layer.add(logit(outputs_[done + i]));
      }
    }
    layer.selectSet(0, 1);
    return layer.predict();
  }
  outputs_[0] = logistic(kernels::dotProduct(kernel_, inputs_, weights_, inputCount_) >> kSingleLayerShift);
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
