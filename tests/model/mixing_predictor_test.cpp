// The model set's wiring: inputs and weight sets of the general and
// long-match modes, the first call, the mixed value of the third set, and its
// own contexts' inputs against the same components stepped one by one.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "model/mixing_predictor.h"
#include "model/primitives/context_hash.h"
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

// The model set's own contexts as plain components, each stepped on its own in
// input order: orders 0 and 1 direct (histories, then run), 2..6 hashed (run,
// then histories), the order-7 run, order 8, the order-10 and order-12 runs,
// order 14. Their inputs, in that order, and how many of orders 0..6 know the
// context.
struct PlainOrderContexts {
  explicit PlainOrderContexts(CodingState& s)
      : state(s),
        direct{DirectContext(s, 512), DirectContext(s, 131072)},
        hashed{HashedContext(s, unit()), HashedContext(s, unit()), HashedContext(s, unit()),
               HashedContext(s, 2 * unit()), HashedContext(s, 2 * unit()), HashedContext(s, 2 * unit()),
               HashedContext(s, 2 * unit())},
        runs{RunContext(s, unit() / 4), RunContext(s, unit() / 4), RunContext(s, unit() / 4)} {}

  std::uint32_t unit() const { return static_cast<std::uint32_t>(state.memoryUnit); }

  void setContexts() {
    std::uint32_t c[15];
    for (int k = 1; k <= 14; ++k) c[k] = state.back(k);
    const std::uint32_t h5 = contextHash(c[1], c[2], c[3], c[4], c[5]);
    const std::uint32_t h6 = h5 ^ contextHash(4, h5, c[6]);
    const std::uint32_t h7 = h6 ^ contextHash(5, h6, c[7]);
    const std::uint32_t h8 = h7 ^ contextHash(6, h7, c[8]);
    const std::uint32_t h10 = h8 ^ contextHash(7, h8, c[9], c[10]);
    const std::uint32_t h12 = h10 ^ contextHash(8, h10, c[11], c[12]);
    const std::uint32_t h14 = h12 ^ contextHash(9, h12, c[13], c[14]);
    direct[0].setContext(0);
    direct[1].setContext(c[1]);
    const std::uint32_t orderHashes[] = {contextHash(1, c[1], c[2]), contextHash(2, c[1], c[2], c[3]),
                                         contextHash(3, c[1], c[2], c[3], c[4]), h5, h6, h8, h14};
    for (int i = 0; i < 7; ++i) hashed[i].setContext(orderHashes[i]);
    runs[0].setContext(h7);
    runs[1].setContext(h10);
    runs[2].setContext(h12);
  }

  // The 57 inputs into `in`; returns the known count.
  int step(std::int16_t* in) {
    if (state.bitPosition == 0) setContexts();
    const BitView bits(state);
    RandomCursor random(state.random);
    int known = direct[0].predict(in, bits, random);
    known += direct[1].predict(in, bits, random);
    for (int i = 0; i < 5; ++i) known += hashed[i].predict(in, bits, random);
    runs[0].predict(in, bits);
    hashed[5].predict(in, bits, random);
    runs[1].predict(in, bits);
    runs[2].predict(in, bits);
    hashed[6].predict(in, bits, random);
    return known;
  }

  CodingState& state;
  DirectContext direct[2];
  HashedContext hashed[7];
  RunContext runs[3];
};

TEST(MixingPredictor, OwnContextsGiveThePlainComponentsInputs) {
  testing::BitFeeder feeder;
  testing::BitFeeder plainFeeder;
  MixingPredictor predictor(feeder.state, ModelSwitches{false, false, false, false});
  PlainOrderContexts plain(plainFeeder.state);
  // Words from a small vocabulary: every order finds its contexts again and
  // their runs and deep states come into play; no match grows long.
  const char* const words[] = {"the ", "cat ", "sat ", "on ", "a ", "mat ", "and ", "then ", "ran "};
  std::mt19937 rng(5);
  constexpr int kBefore = 3;  // bias and the match model's two
  alignas(16) std::int16_t expected[57 + kInputOverrun];
  for (int word = 0; word < 800; ++word) {
    for (const char* c = words[rng() % 9]; *c != 0; ++c) {
      for (int i = 7; i >= 0; --i) {
        const int bit = (*c >> i) & 1;
        feeder.pushBit(bit);
        plainFeeder.pushBit(bit);
        predictor.predict();
        const int known = plain.step(expected);
        const WeightMixer& mixer = predictor.mixer();
        ASSERT_EQ(mixer.chosenCount(), 4);  // general mode
        for (int k = 0; k < 57; ++k) ASSERT_EQ(mixer.input(kBefore + k), expected[k]) << "word " << word << " input " << k;
        ASSERT_EQ((mixer.chosenSet(2) - 520) % 8, known) << "word " << word;
      }
    }
  }
  EXPECT_EQ(feeder.state.random.next(), plainFeeder.state.random.next());  // the same draws
}

}  // namespace
}  // namespace korvanth
