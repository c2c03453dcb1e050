#include "model/primitives/weight_mixer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <stdexcept>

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

// logit(logistic(d)) for the same d: the first layer's outputs enter the
// second layer stretched, and the pipeline refines the final prediction
// stretched, so one load stands in for two dependent ones (both tables are
// often out of the first-level cache by the end of a bit).
constexpr std::array<std::int16_t, 2 * kSquashLimit + 1> kSquashStretchTable = [] {
  std::array<std::int16_t, 2 * kSquashLimit + 1> table{};
  for (int d = -kSquashLimit; d <= kSquashLimit; ++d) {
    table[static_cast<std::size_t>(d + kSquashLimit)] = kLogitTable[static_cast<std::size_t>(logistic(d))];
  }
  return table;
}();

// The index of d into both tables.
inline std::size_t squashIndex(int d) { return static_cast<std::size_t>(std::clamp(d, -kSquashLimit, kSquashLimit) + kSquashLimit); }
inline int squash(int d) { return kSquashTable[squashIndex(d)]; }
}  // namespace

WeightMixer::WeightMixer(TableMemory& memory, int inputs, int sets, int selections, kernels::KernelKind kernel)
    : kernel_(kernel),
      fused_(kernels::fusedKernels(kernel)),
      inputCapacity_((inputs + 7) & ~7),
      selectCapacity_(selections),
      sets_(sets),
      inputs_(memory.allocate<std::int16_t>(static_cast<std::size_t>(inputCapacity_))),
      weights_(memory.allocate<std::int16_t>(static_cast<std::size_t>(inputCapacity_) * sets)),
      chosenWeights_(memory.allocate<std::int16_t*>(static_cast<std::size_t>(selections))),
      outputs_(memory.allocate<std::int32_t>(static_cast<std::size_t>(selections))) {
  if (selections < 1 || selections > kMaxSelections) throw std::invalid_argument("a mixer chooses 1 to 8 weight sets");
  prefetchPairLimit_ = inputCapacity_ / (2 * kWeightsPerLine);
  for (int i = 0; i < selectCapacity_; ++i) outputs_[i] = 2048;
  chosenWeights_[0] = weights_;  // the second layer's one set; set by selectSet elsewhere
  if (selectCapacity_ > 1) nextLayer_ = std::make_unique<WeightMixer>(memory, selections, 1, 1, kernel);
}

int WeightMixer::predict() {
  while (inputCount_ & 7) inputs_[inputCount_++] = 0;
  if (!nextLayer_) {
    outputs_[0] = squash(kernels::dotProduct(kernel_, inputs_, weights_, inputCount_) >> kSingleLayerShift);
    return outputs_[0];
  }
  // The outputs enter the second layer stretched, as the 16-bit lanes of two
  // words (set k in lane k % 4 of word k / 4).
  if (KORVANTH_UNLIKELY(chosenCount_ != kernels::kMaxFusedSets)) return predictAnyCount();
  return nextLayer_->combine(lastTrainingBit_, predictSets<kernels::kMaxFusedSets>(0, kernels::kMaxFusedSets), 0);
}

int WeightMixer::predictAnyCount() {
  // A word of predictSets' four 16-bit lanes for every kMaxFusedSets sets.
  static_assert(kernels::kMaxFusedSets == 4 && kMaxSelections == 8);
  std::uint64_t stretched[2] = {0, 0};
  for (int done = 0; done < chosenCount_; done += kernels::kMaxFusedSets) {
    stretched[done / 4] = predictSets<0>(done, std::min(chosenCount_ - done, kernels::kMaxFusedSets));
  }
  return nextLayer_->combine(lastTrainingBit_, stretched[0], stretched[1]);
}

template <int Count>
std::uint64_t WeightMixer::predictSets(int done, int count) {
  const int n = Count != 0 ? Count : count;
  std::int32_t dots[kernels::kMaxFusedSets];
  if (n != kernels::kMaxFusedSets) std::fill(dots + n, dots + kernels::kMaxFusedSets, 0);
  fused_.dotProducts[n](inputs_, chosenWeights_ + done, inputCount_, dots);
  const std::uint64_t indices = kernels::clampedIndices<kFirstLayerShift, kSquashLimit>(dots);
  std::uint64_t stretched = 0;
  for (int i = 0; i < n; ++i) {
    const std::size_t d = (indices >> (16 * i)) & 0xFFFF;
    outputs_[done + i] = kSquashTable[d];
    stretched |= std::uint64_t{static_cast<std::uint16_t>(kSquashStretchTable[d])} << (16 * i);
  }
  return stretched;
}

// As update(bit), then add() of the eight inputs packed in `low` and `high`
// (lane 0 in the low bits of `low`), selectSet(0, 1) and predict(), each in
// one vector step.
int WeightMixer::combine(int bit, std::uint64_t low, std::uint64_t high) {
  KORVANTH_ASSERT(inputCapacity_ == 8);
  lastTrainingBit_ = bit;
  // The set is trained over the eight inputs of the last prediction, unused
  // ones zero (which leaves their weights alone); with no error nothing moves.
  const int error = ((bit << 12) - outputs_[0]) * kErrorScale;
  if (chosenCount_ != 0 && error != 0) kernels::train8(inputs_, weights_, error);
  // The dot product is taken from the inputs in registers: read back from
  // memory right after the first layer formed them, they would wait for the
  // stores to complete.
  std::int16_t* const x = inputs_;  // a local: the stores below may alias the members
  std::memcpy(x, &low, sizeof low);
  std::memcpy(x + 4, &high, sizeof high);
  inputCount_ = 8;
  chosenCount_ = 1;  // the one set, weights_ (chosenWeights_[0] since construction)
  const std::size_t d = squashIndex(kernels::dotProduct8(low, high, weights_) >> kSingleLayerShift);
  const int p = kSquashTable[d];
  outputs_[0] = p;
  stretch_ = kSquashStretchTable[d];
  KORVANTH_ASSERT(stretch_ == logit(p));
  return p;
}

void WeightMixer::update(int bit) {
  lastTrainingBit_ = bit;
  if (KORVANTH_LIKELY(chosenCount_ == kernels::kMaxFusedSets)) {
    trainSets<kernels::kMaxFusedSets>(bit, 0, kernels::kMaxFusedSets);
  } else {
    trainAnyCount(bit);
  }
  chosenCount_ = 0;
  setBase_ = 0;
  const unsigned pairs = (static_cast<unsigned>(inputCount_) + 2 * kWeightsPerLine - 1) / (2 * kWeightsPerLine);
  prefetchLines_ = 2 * std::min(static_cast<int>(pairs), prefetchPairLimit_);
  inputCount_ = 0;
}

void WeightMixer::trainAnyCount(int bit) {
  for (int done = 0; done < chosenCount_; done += kernels::kMaxFusedSets) {
    trainSets<0>(bit, done, std::min(chosenCount_ - done, kernels::kMaxFusedSets));
  }
}

template <int Count>
void WeightMixer::trainSets(int bit, int done, int count) {
  // A set whose error is zero moves no weight (every step rounds to zero), and
  // on well-predicted data most do: only the others are handed to the kernel,
  // in their order. Only a set that said 0 can be without error, for a 0.
  const int n = Count != 0 ? Count : count;
  // The outputs copied first: read through the member, they might alias the
  // errors, which the compiler then checks for on every bit.
  std::int32_t outputs[kernels::kMaxFusedSets];
  std::memcpy(outputs, outputs_ + done, static_cast<std::size_t>(n) * sizeof *outputs);
  int errors[kernels::kMaxFusedSets];
  for (int i = 0; i < n; ++i) errors[i] = ((bit << 12) - outputs[i]) * kErrorScale;
  std::int16_t* const* chosen = chosenWeights_ + done;
  int kept = n;
  std::int16_t* sets[kernels::kMaxFusedSets];
  if (bit == 0) {
    kept = 0;
    for (int i = 0; i < n; ++i) {
      sets[kept] = chosen[i];
      errors[kept] = errors[i];
      kept += errors[i] != 0;
    }
    chosen = sets;
  }
  if (kept != 0) fused_.trainSets[kept](inputs_, chosen, errors, inputCount_);
}

}  // namespace korvanth
