#include <gtest/gtest.h>

#include <string>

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

}  // namespace
}  // namespace korvanth
