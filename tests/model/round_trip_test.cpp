#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "korvanth/korvanth.hpp"
#include "tests/support/archive_round_trip.h"

namespace korvanth {
namespace {

// Text and noise through the whole model set, in an archive as the library
// writes it: the repeated text costs next to nothing, the noise stays about
// its size, and the entry comes back exactly.
TEST(ModelSet, RoundTripsTextAndNoise) {
  std::vector<std::uint8_t> data;
  const char* text = "the quick brown fox jumps over the lazy dog. ";
  for (int r = 0; r < 200; ++r)
    for (const char* p = text; *p; ++p) data.push_back(static_cast<std::uint8_t>(*p));
  std::mt19937 rng(1);
  for (int i = 0; i < 5000; ++i) data.push_back(static_cast<std::uint8_t>(rng()));
  const test::RoundTrip run = test::roundTrip(data);
  ASSERT_TRUE(run.packed.result) << run.packed.result.message();
  EXPECT_LT(run.packed.archive.size(), 5000u + 600u);
  EXPECT_TRUE(run.exact(data)) << run.unpacked.result.message();

  // The helper writes what the one-shot call writes.
  Options options;
  options.dictionaryPath = test::shippedDictionary();
  std::vector<std::uint8_t> archive;
  ASSERT_TRUE(compress(data, "data", options, archive));
  EXPECT_EQ(archive, run.packed.archive);
}

}  // namespace
}  // namespace korvanth
