// The secondary estimation stage: its initial curve, lookups on a fresh row,
// the learning step and where it settles.
#include <gtest/gtest.h>

#include "model/primitives/secondary_estimator.h"

namespace korvanth {
namespace {

constexpr int kRow = SecondaryEstimator::kBuckets;

TEST(SecondaryEstimator, EveryRowStartsOnTheLogisticCurve) {
  TableMemory memory;
  SecondaryEstimator stage(memory, 4);
  for (int c : {0, 3}) {
    EXPECT_EQ(stage.bucket(kRow * c + 0), 0);  // -2048 lies below the clamp
    EXPECT_EQ(stage.bucket(kRow * c + 1), 16 * 2);
    EXPECT_EQ(stage.bucket(kRow * c + 16), 16 * 2047);
    EXPECT_EQ(stage.bucket(kRow * c + 31), 16 * 4093);
    EXPECT_EQ(stage.bucket(kRow * c + 32), 16 * 4095);
  }
  TableMemory counted;
  SecondaryEstimator large(counted, 65536);
  EXPECT_EQ(counted.total(), 66 * 65536 + 64);
}

TEST(SecondaryEstimator, FreshRowLookups) {
  struct Case {
    int p, refined;
  };
  // logit(2048) = 1, so p = 2048 already interpolates towards bucket 17.
  const Case cases[] = {{2048, 2050}, {2047, 2047}, {4095, 4094}, {0, 0}, {1, 0}};
  for (const Case& c : cases) {
    TableMemory memory;
    SecondaryEstimator stage(memory, 16);
    EXPECT_EQ(stage.refine(c.p, 7, 0), c.refined) << "p " << c.p;
  }
}

TEST(SecondaryEstimator, EachCallTeachesTheBucketsOfThePreviousOne) {
  TableMemory memory;
  SecondaryEstimator stage(memory, 16);
  // The first call teaches buckets 0 and 1 of context 0, whatever it looks up.
  stage.refine(2048, 9, 1);
  EXPECT_EQ(stage.bucket(0), 0 + (65790 >> 8));
  EXPECT_EQ(stage.bucket(1), 32 + ((65790 - 32) >> 8));
  EXPECT_EQ(stage.bucket(kRow * 9 + 16), 32752);
  // The second teaches buckets 16 and 17 of context 9 with a 0, rounding down.
  stage.refine(2048, 2, 0);
  EXPECT_EQ(stage.bucket(kRow * 9 + 16), 32752 - 128);
  EXPECT_EQ(stage.bucket(kRow * 9 + 17), 40784 - 160);
  EXPECT_EQ(stage.bucket(kRow * 9 + 18), 16 * 2994);
}

TEST(SecondaryEstimator, LongRunsSettleAtTheEndsOfTheSixteenBitRange) {
  TableMemory memory;
  SecondaryEstimator stage(memory, 4);
  // logit(3000) = 258: buckets 18 and 19 of context 2.
  for (int i = 0; i < 5000; ++i) stage.refine(3000, 2, 1);
  EXPECT_EQ(stage.bucket(kRow * 2 + 18), 65535);
  EXPECT_EQ(stage.bucket(kRow * 2 + 19), 65535);
  EXPECT_EQ(stage.refine(3000, 2, 1), 4095);
  for (int i = 0; i < 5000; ++i) stage.refine(3000, 2, 0);
  EXPECT_EQ(stage.bucket(kRow * 2 + 18), 0);
  EXPECT_EQ(stage.bucket(kRow * 2 + 19), 0);
  EXPECT_EQ(stage.refine(3000, 2, 0), 0);
}

}  // namespace
}  // namespace korvanth
