#include "model/primitives/weight_mixer.h"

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
      setCount_(sets),
      selectCapacity_(selections),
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
    for (int i = 0; i < chosenCount_; ++i) {
      const std::int32_t dot =
          kernels::dotProduct(kernel_, inputs_, weights_ + chosenSets_[i] * inputCapacity_, inputCount_);
      outputs_[i] = logistic(dot >> kFirstLayerShift);
      layer.add(logit(outputs_[i]));
    }
    layer.selectSet(0, 1);
    return layer.predict();
  }
  outputs_[0] = logistic(kernels::dotProduct(kernel_, inputs_, weights_, inputCount_) >> kSingleLayerShift);
  return outputs_[0];
}

void WeightMixer::update(int bit) {
  lastTrainingBit_ = bit;
  for (int i = 0; i < chosenCount_; ++i) {
    const int err = ((bit << 12) - outputs_[i]) * kErrorScale;
    kernels::train(kernel_, inputs_, weights_ + chosenSets_[i] * inputCapacity_, inputCount_, err);
  }
  chosenCount_ = 0;
  setBase_ = 0;
  inputCount_ = 0;
}

}  // namespace korvanth
