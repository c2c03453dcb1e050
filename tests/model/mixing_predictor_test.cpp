// The model set's wiring: inputs and weight sets of the general and
// long-match modes, the first call, and the mixed value of the third set.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "model/mixing_predictor.h"
#include "tests/model/primitives/bit_feeder.h"

namespace korvanth {
namespace {

struct ModelSetRun {
  testing::BitFeeder feeder;
  MixingPredictor predictor{feeder.state};
  int probability = 0;

  void bit(int b) {
    feeder.pushBit(b);
    probability = predictor.predict();
  }
  void byte(int c) {
    for (int i = 7; i >= 0; --i) bit((c >> i) & 1);
  }
  std::vector<int> chosenSets() const {
    std::vector<int> sets;
    for (int i = 0; i < predictor.mixer().chosenCount(); ++i) sets.push_back(predictor.mixer().chosenSet(i));
    return sets;
  }
};

// Bias, match model, the model set's own 57 and the general models' 204.
constexpr int kGeneralModeInputs = 1 + 2 + 57 + 204;

TEST(MixingPredictor, FirstCallInGeneralMode) {
  ModelSetRun run;
  run.bit(1);
  EXPECT_EQ(run.probability, 2047);  // nothing trained yet
  EXPECT_EQ(run.predictor.mixer().input(0), 256);
  EXPECT_EQ(run.predictor.mixer().inputCount(), kGeneralModeInputs);
  // c1 = c2 = 0, partialByte 3, nothing known yet.
  EXPECT_EQ(run.chosenSets(), (std::vector<int>{8 + 0, 264 + 3, 520 + 64, 648 + 0}));
}

TEST(MixingPredictor, GeneralModeSetsAtAByteBoundary) {
  ModelSetRun run;
  for (int c : {'a', 'b', 'a', 'b'}) run.byte(c);
  // After "abab": the order-0 and order-1 runs are known and order 2 saw its
  // context's first bit, order 3 and above have not: knownCount 3.
  // 'b' = 0x62: top three bits 3.
  EXPECT_EQ(run.chosenSets(), (std::vector<int>{8 + 'b', 264 + 1, 520 + 3 * 8 + 3, 648 + 'a'}));
  run.byte('b');
  // c1 = c2 adds 64.
  const auto sets = run.chosenSets();
  ASSERT_EQ(sets.size(), 4u);
  EXPECT_GE(sets[2], 520 + 3 * 8 + 64);
  EXPECT_LE(sets[2], 520 + 3 * 8 + 64 + 7);
}

TEST(MixingPredictor, LongMatchModeHoldsForTheWholeByte) {
  std::mt19937 rng(8);
  std::vector<int> block;
  for (int i = 0; i < 450; ++i) block.push_back(static_cast<int>(rng() % 256));
  ModelSetRun run;
  for (int c : block) run.byte(c);
  for (int c : block) run.byte(c);
  // The second copy is now 450 bytes into its match: one weight set, and only
  // the bias and the match model's inputs.
  EXPECT_EQ(run.chosenSets(), std::vector<int>{0});
  EXPECT_EQ(run.predictor.mixer().inputCount(), 8);
  EXPECT_EQ(run.predictor.mixer().input(0), 256);
  EXPECT_NE(run.predictor.mixer().input(2), 0);
  // A byte that breaks the match at its first bit stays in long-match mode.
  const int breaking = block[0] ^ 0x80;
  for (int i = 7; i >= 1; --i) {
    run.bit((breaking >> i) & 1);
    EXPECT_EQ(run.chosenSets(), std::vector<int>{0}) << "bit " << 7 - i;
    EXPECT_EQ(run.predictor.mixer().input(2), 0);
  }
  run.bit(breaking & 1);
  EXPECT_EQ(run.chosenSets().size(), 4u);  // general mode again
}

}  // namespace
}  // namespace korvanth
