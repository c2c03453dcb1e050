// The two-layer mixer: capacity, the training rule with its rounding and
// saturation, the shifts of both layers, and a fixed run that pins the
// arithmetic of the whole mixer.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <stdexcept>

#include "model/primitives/logistic.h"
#include "model/primitives/weight_mixer.h"

namespace korvanth {
namespace {

// One bit with a single set: add the inputs, choose set 0, predict.
int predictOnce(WeightMixer& mixer, std::initializer_list<int> inputs, int choices = 1) {
  for (int x : inputs) mixer.add(x);
  for (int i = 0; i < choices; ++i) mixer.selectSet(0, 1);
  return mixer.predict();
}

TEST(WeightMixer, CapacityIsRoundedUpToEightAndInputsArePadded) {
  TableMemory memory;
  EXPECT_EQ(WeightMixer(memory, 1, 1, 1).inputCapacity(), 8);
  EXPECT_EQ(WeightMixer(memory, 9, 1, 1).inputCapacity(), 16);
  EXPECT_EQ(WeightMixer(memory, 512, 4, 4).inputCapacity(), 512);
  WeightMixer mixer(memory, 16, 1, 1);
  predictOnce(mixer, {5, 6, 7});
  EXPECT_EQ(mixer.inputCount(), 8);
  EXPECT_EQ(mixer.input(2), 7);
  EXPECT_EQ(mixer.input(3), 0);
}

// The second layer takes the chosen sets' outputs as one vector of eight.
TEST(WeightMixer, ChoosesOneToEightSets) {
  TableMemory memory;
  for (int selections : {0, 9}) EXPECT_THROW(WeightMixer(memory, 8, 16, selections), std::invalid_argument);
  WeightMixer widest(memory, 8, 16, 8);
  for (int i = 0; i < 8; ++i) widest.selectSet(i, 1);
  EXPECT_EQ(predictOnce(widest, {1000}, 0), 2047);
}

TEST(WeightMixer, FreshMixerPredictsTheMiddleWhateverTheInputs) {
  TableMemory memory;
  WeightMixer single(memory, 4, 1, 1);
  EXPECT_EQ(predictOnce(single, {2047, -2047, 32767, -32768}), 2047);
  WeightMixer layered(memory, 4, 8, 4);
  EXPECT_EQ(predictOnce(layered, {2047, -2047, 32767, -32768}, 4), 2047);
}

TEST(WeightMixer, TrainingStepAndSingleLayerShift) {
  TableMemory memory;
  WeightMixer mixer(memory, 1, 1, 1);
  predictOnce(mixer, {1000});
  mixer.update(1);  // err = (4096 - 2047) * 7 = 14343
  // ((2000 * 14343 >> 16) + 1) >> 1 = 219; padded inputs of 0 move nothing.
  EXPECT_EQ(mixer.weights(0)[0], 219);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(mixer.weights(0)[i], 0);
  // (1000 * 219 >> 8) >> 8 = 3.
  EXPECT_EQ(predictOnce(mixer, {1000}), logistic(3));
}

TEST(WeightMixer, DoubledInputsAndWeightsSaturate) {
  TableMemory memory;
  WeightMixer mixer(memory, 3, 1, 1);
  predictOnce(mixer, {32767, -32768, 20000});
  mixer.update(1);
  // 2 * 20000 saturates to 32767, so it trains exactly like 32767.
  EXPECT_EQ(mixer.weights(0)[0], 3586);
  EXPECT_EQ(mixer.weights(0)[2], 3586);
  EXPECT_EQ(mixer.weights(0)[1], -3586);
  for (int i = 0; i < 20000; ++i) {
    predictOnce(mixer, {32767, -32768, 20000});
    mixer.update(1);
  }
  EXPECT_EQ(mixer.weights(0)[0], 32767);
  EXPECT_EQ(mixer.weights(0)[1], -32768);
  EXPECT_EQ(mixer.weights(0)[2], 32767);
}

TEST(WeightMixer, NoErrorNoChange) {
  TableMemory memory;
  WeightMixer mixer(memory, 1, 1, 1);
  int p = -1;
  for (int i = 0; i < 3000; ++i) {
    p = predictOnce(mixer, {32767});
    mixer.update(0);
  }
  ASSERT_EQ(p, 0);
  const int settled = mixer.weights(0)[0];
  EXPECT_EQ(settled, -4095);
  predictOnce(mixer, {32767});
  mixer.update(0);  // err = (0 - 0) * 7
  EXPECT_EQ(mixer.weights(0)[0], settled);
}

// Sets chosen together train as if each were chosen alone, also when some of
// them have no error (and are left out of the training) and the others have
// errors of their own: sets 0 and 2 settle at p = 0 for bit 0, set 3 is
// taught towards 1, set 1 is fresh.
TEST(WeightMixer, SetsWithoutErrorLeaveTheOthersTheirOwnErrors) {
  TableMemory memory;
  WeightMixer together(memory, 1, 4, 4);
  WeightMixer alone(memory, 1, 4, 4);
  for (WeightMixer* mixer : {&together, &alone}) {
    for (int i = 0; i < 3000; ++i) {
      for (int set : {0, 2}) mixer->selectSet(set, 0);
      predictOnce(*mixer, {32767}, 0);
      mixer->update(0);
    }
    for (int i = 0; i < 3; ++i) {
      mixer->selectSet(3, 0);
      predictOnce(*mixer, {32767}, 0);
      mixer->update(1);
    }
  }
  const std::int16_t settled = together.weights(0)[0];
  const std::int16_t taught = together.weights(3)[0];
  ASSERT_NE(taught, 0);
  for (const std::array<int, 4>& sets : {std::array<int, 4>{0, 1, 2, 3}, std::array<int, 4>{3, 2, 1, 0}}) {
    SCOPED_TRACE(sets[0]);
    for (int set : sets) together.selectSet(set, 0);
    predictOnce(together, {32767}, 0);
    together.update(0);
    for (int set : sets) {
      alone.selectSet(set, 0);
      predictOnce(alone, {32767}, 0);
      alone.update(0);
    }
    for (int set = 0; set < 4; ++set) EXPECT_EQ(together.weights(set)[0], alone.weights(set)[0]) << "set " << set;
  }
  EXPECT_EQ(together.weights(0)[0], settled);
  EXPECT_EQ(together.weights(2)[0], settled);
  EXPECT_NE(together.weights(1)[0], 0);
  EXPECT_NE(together.weights(3)[0], taught);
}

TEST(WeightMixer, SecondLayerSitsBetweenSetsAndResult) {
  TableMemory memory;
  WeightMixer single(memory, 1, 1, 1);
  WeightMixer layered(memory, 1, 4, 2);
  predictOnce(single, {1000});
  predictOnce(layered, {1000}, 2);
  single.update(1);
  layered.update(1);
  EXPECT_EQ(layered.weights(0)[0], 219);
  // Each chosen set now says logistic((1000 * 219 >> 8) >> 5) = 2149, but the
  // second layer starts with zero weights and has not yet learnt from it.
  EXPECT_EQ(predictOnce(single, {1000}), 2059);
  EXPECT_EQ(predictOnce(layered, {1000}, 2), 2047);
}

// A tiny generator the fixed run below is defined with.
struct Lcg {
  std::uint32_t x;
  std::uint32_t next() {
    x = x * 1103515245u + 12345u;
    return x >> 8;
  }
};

// What a fixed run gives with up to `choices` sets chosen per bit.
struct FixedRun {
  int choices;
  int lowest;
  int highest;
  std::uint32_t digest;
};

// 20 inputs, 16 sets (21 for four choices), up to run.choices chosen from
// groups of 5 (1 to run.choices in turn, so four sets take their own path on
// every fourth bit); the bit follows the sign of the first two inputs with 10%
// noise. The digest of all 1500 predictions pins the pair sums, both shifts,
// training of both layers and the moment the second layer learns.
void expectFixedRun(kernels::KernelKind kind, const FixedRun& run) {
  TableMemory memory;
  WeightMixer mixer(memory, 20, 5 * run.choices + 1, run.choices, kind);
  Lcg random{5};
  int bit = 0;
  std::uint32_t digest = 0x811C9DC5u;
  int lowest = 4095;
  int highest = 0;
  for (int t = 0; t < 1500; ++t) {
    if (t > 0) mixer.update(bit);
    int first = 0;
    int second = 0;
    for (int i = 0; i < 20; ++i) {
      const int x = static_cast<int>(random.next() % 4095) - 2047;
      if (i == 0) first = x;
      if (i == 1) second = x;
      mixer.add(x);
    }
    for (int k = 0; k < 1 + t % run.choices; ++k) mixer.selectSet(static_cast<int>(random.next() % 5), 5);
    const int p = mixer.predict();
    ASSERT_EQ(mixer.stretchedPrediction(), logit(p)) << "bit " << t;
    lowest = std::min(lowest, p);
    highest = std::max(highest, p);
    for (int byte : {p & 255, p >> 8}) digest = (digest ^ static_cast<std::uint32_t>(byte)) * 16777619u;
    const bool noise = random.next() % 10 == 0;
    bit = ((first + second > 0) != noise) ? 1 : 0;
  }
  EXPECT_EQ(lowest, run.lowest);
  EXPECT_EQ(highest, run.highest);
  EXPECT_EQ(digest, run.digest);
}

// The second layer sums its inputs in pairs and trains each weight on its own
// input: swapping the pair of sets chosen first with the pair chosen fifth
// and sixth changes no prediction, wherever the layer keeps its inputs.
TEST(WeightMixer, SecondLayerTreatsEveryPairOfChoicesAlike) {
  TableMemory memory;
  WeightMixer inOrder(memory, 12, 36, 6);
  WeightMixer swapped(memory, 12, 36, 6);
  Lcg random{9};
  int bit = 0;
  int last = 2047;
  for (int t = 0; t < 600; ++t) {
    if (t > 0) {
      inOrder.update(bit);
      swapped.update(bit);
    }
    int sum = 0;
    for (int i = 0; i < 12; ++i) {
      const int x = static_cast<int>(random.next() % 4095) - 2047;
      sum += i < 3 ? x : 0;
      inOrder.add(x);
      swapped.add(x);
    }
    // Choice k takes one of the sets 6k .. 6k + k, so that the sets learn apart.
    int sets[6];
    for (int k = 0; k < 6; ++k) sets[k] = 6 * k + t % (k + 1);
    for (int k : {0, 1, 2, 3, 4, 5}) inOrder.selectSet(sets[k], 0);
    for (int k : {4, 5, 2, 3, 0, 1}) swapped.selectSet(sets[k], 0);
    const int p = inOrder.predict();
    ASSERT_EQ(swapped.predict(), p) << "bit " << t;
    last = p;
    bit = (sum > 0) != (random.next() % 8 == 0) ? 1 : 0;
  }
  // The run must have taught the layers something for the comparison to count.
  EXPECT_NE(last, 2047);
}

TEST(WeightMixer, FixedRunIsTheSameWithEveryKernel) {
  for (kernels::KernelKind kind : {kernels::KernelKind::kScalar, kernels::KernelKind::kSse2, kernels::KernelKind::kAvx2,
                                   kernels::KernelKind::kAvx512}) {
    if (!kernels::kernelKindSupported(kind)) continue;
    SCOPED_TRACE(static_cast<int>(kind));
    for (const FixedRun& run : {FixedRun{3, 77, 4015, 0xB6B98877u}, FixedRun{4, 17, 4054, 0x5463651Du}}) {
      SCOPED_TRACE(run.choices);
      expectFixedRun(kind, run);
    }
  }
}

}  // namespace
}  // namespace korvanth
