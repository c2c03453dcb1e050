#include <gtest/gtest.h>

#include <array>
#include <random>
#include <string>
#include <vector>

#include "model/primitives/context_components.h"
#include "model/primitives/context_hash.h"
#include "model/sparse_model.h"
#include "model_harness.h"

namespace korvanth {
namespace {

// The byte k places back once `prefix` is coded; 0 before the start.
std::uint32_t back(const std::string& prefix, int k) {
  const int i = static_cast<int>(prefix.size()) - k;
  return i >= 0 ? static_cast<std::uint8_t>(prefix[static_cast<std::size_t>(i)]) : 0u;
}

TEST(SparseModel, DirectRowsAreTheBytesOneToEightBackAndPairsSkipBytes) {
  const std::string data = "ABCDEFGHIJK\xF0\x01";
  struct Pair {
    int nearer;
    int farther;
  };
  constexpr Pair kPairs[] = {{1, 3}, {1, 4}, {1, 5}, {1, 6}, {2, 3}, {2, 4}, {3, 6}, {4, 8}};
  testing::ModelHarness harness;
  SparseModel model(harness.state());
  for (std::size_t n = 1; n <= data.size(); ++n) {
    harness.codeByte(model, static_cast<std::uint8_t>(data[n - 1]));
    const std::string prefix = data.substr(0, n);
    for (int k = 1; k <= SparseModel::kByteContexts; ++k) {
      EXPECT_EQ(model.context(SparseModel::kPairContexts + k - 1), back(prefix, k)) << "p " << n << " k " << k;
    }
    for (int i = 0; i < SparseModel::kPairContexts; ++i) {
      EXPECT_EQ(model.context(i), contextHash(static_cast<std::uint32_t>(i + 1), back(prefix, kPairs[i].nearer),
                                              back(prefix, kPairs[i].farther)))
          << "p " << n << " pair " << i;
    }
  }
}

// The same sixteen contexts as the context components give them, one after
// another: a hashed context per pair (run input first), a direct context per
// single byte (run input last).
class ComponentSparseModel {
 public:
  explicit ComponentSparseModel(CodingState& state)
      : state_(state),
        pairs_{HashedContext(state, unit(state)), HashedContext(state, unit(state)), HashedContext(state, unit(state)),
               HashedContext(state, unit(state)), HashedContext(state, unit(state)), HashedContext(state, unit(state)),
               HashedContext(state, unit(state)), HashedContext(state, unit(state))},
        bytes_{DirectContext(state, kByteBytes), DirectContext(state, kByteBytes), DirectContext(state, kByteBytes),
               DirectContext(state, kByteBytes), DirectContext(state, kByteBytes), DirectContext(state, kByteBytes),
               DirectContext(state, kByteBytes), DirectContext(state, kByteBytes)} {}

  void run(WeightMixer& mixer) {
    static constexpr int kNearer[] = {1, 1, 1, 1, 2, 2, 3, 4};
    static constexpr int kFarther[] = {3, 4, 5, 6, 3, 4, 6, 8};
    if (state_.bitPosition == 0) {
      for (int i = 0; i < 8; ++i) {
        pairs_[i].setContext(
            contextHash(static_cast<std::uint32_t>(i + 1), state_.back(kNearer[i]), state_.back(kFarther[i])));
      }
      for (int i = 0; i < 8; ++i) bytes_[i].setContext(state_.back(i + 1));
    }
    for (HashedContext& c : pairs_) c.predict(mixer);
    for (DirectContext& c : bytes_) c.predict(mixer);
  }

 private:
  static constexpr std::uint32_t kByteBytes = 131072;
  static std::uint32_t unit(const CodingState& state) { return static_cast<std::uint32_t>(state.memoryUnit) / 4; }

  CodingState& state_;
  std::array<HashedContext, 8> pairs_;
  std::array<DirectContext, 8> bytes_;
};

// The model steps its sixteen contexts stage by stage; its inputs and its
// random draws must be those of the components stepped one by one, on every
// bit, also when its owner leaves it out for some bits (from the middle of a
// nibble, over nibble starts and byte starts) and then runs it again.
TEST(SparseModel, InputsAndDrawsAreThoseOfItsContextsSteppedOneByOne) {
  std::mt19937 rng(5);
  std::vector<std::uint8_t> data;
  for (int i = 0; i < 1500; ++i) data.push_back(static_cast<std::uint8_t>(rng()));
  data.insert(data.end(), 1200, 0);  // long runs: deep states that move at random
  for (int i = 0; i < 1500; ++i) data.push_back(static_cast<std::uint8_t>(i % 5 == 0 ? rng() : "\x12\x9A\x40\xFF"[i % 4]));
  testing::ModelHarness harness;
  testing::ModelHarness reference;
  SparseModel model(harness.state());
  ComponentSparseModel components(reference.state());
  for (std::size_t n = 0; n < data.size(); ++n) {
    for (int position = 0; position < 8; ++position) {
      const int bit = (data[n] >> (7 - position)) & 1;
      // Left out: bits 2 to 5 of every ninth byte, the first three bits of
      // others (the model then goes on with the last byte's contexts), and
      // whole bytes now and then.
      const bool skipped = (n % 9 == 4 && position >= 2 && position <= 5) || (n % 13 == 7 && position <= 2) ||
                           n % 61 == 30 || n % 61 == 31;
      if (skipped) {
        harness.advance(bit);
        reference.advance(bit);
        continue;
      }
      ASSERT_EQ(harness.codeBit(model, bit), SparseModel::kInputs);
      reference.codeBit(components, bit);
      for (int i = 0; i < SparseModel::kInputs; ++i) {
        ASSERT_EQ(harness.mixer().input(i), reference.mixer().input(i)) << "byte " << n << " bit " << position << " input " << i;
      }
      ASSERT_EQ(harness.state().random.peek(), reference.state().random.peek()) << "byte " << n << " bit " << position;
    }
  }
}

}  // namespace
}  // namespace korvanth
