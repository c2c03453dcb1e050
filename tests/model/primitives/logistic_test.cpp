// Conversions between probabilities and the stretch domain, and the byte
// logarithm.
#include <gtest/gtest.h>

#include <climits>

#include "model/primitives/logistic.h"

namespace korvanth {
namespace {

TEST(Logistic, KnotsClampsAndInterpolation) {
  constexpr int kPoints[33] = {1,    2,    3,    6,    10,   16,   27,   45,   73,   120,  194,
                               310,  488,  747,  1101, 1546, 2047, 2549, 2994, 3348, 3607, 3785,
                               3901, 3975, 4022, 4050, 4068, 4079, 4085, 4089, 4092, 4093, 4094};
  // Entry i is the value at stretch (i - 16) * 128. The end entries are left out because they fall
  // on -2048 and 2048, where the clamps give 0 and 4095.
  for (int i = 1; i <= 31; ++i) EXPECT_EQ(logistic((i - 16) * 128), kPoints[i]) << i;
  struct Case {
    int d, p;
  };
  // Between knots the result is rounded to nearest: 3 gives 2047 + 502 * 3 / 128 = 2058.8, so
  // 2059.
  const Case cases[] = {{-2048, 0},  {2048, 4095}, {-2047, 1},      {2047, 4094},   {0, 2047},
                        {INT_MIN, 0}, {INT_MAX, 4095}, {64, 2298}, {-64, 1797}, {3, 2059}};
  for (const Case& c : cases) EXPECT_EQ(logistic(c.d), c.p) << "d " << c.d;
  for (int d = -2047; d < 2047; ++d) ASSERT_LE(logistic(d), logistic(d + 1)) << d;
}

TEST(Logit, IsTheSmallestStretchReachingTheProbability) {
  EXPECT_EQ(logit(0), -2047);
  EXPECT_EQ(logit(1), -2047);
  EXPECT_EQ(logit(2047), 0);
  EXPECT_EQ(logit(2048), 1);
  EXPECT_EQ(logit(4095), 2047);
  // x carries over from one p to the next, which finds the smallest stretch only because logistic
  // never decreases. 4095 is left out: logistic first reaches it at 2048, past logit's top of
  // 2047.
  int x = -2047;
  for (int p = 0; p < 4095; ++p) {
    while (logistic(x) < p) ++x;
    ASSERT_EQ(logit(p), x) << "p " << p;
  }
}

TEST(LogTable, ValuesAndWideArguments) {
  struct Case {
    int x, log;
  };
  const Case cases[] = {{0, 0}, {1, 0}, {2, 16}, {4, 32}, {256, 128}, {1000, 159}, {4096, 192}, {65535, 255}};
  for (const Case& c : cases) EXPECT_EQ(kLogTable[c.x], c.log) << "x " << c.x;
  for (int x = 1; x < 65535; ++x) ASSERT_LE(kLogTable[x], kLogTable[x + 1]) << x;

  // Each doubling adds 16, so a value shifted down by 8 bits to fit the table gets 128 back.
  EXPECT_EQ(logOfValue(65535), 255);
  EXPECT_EQ(logOfValue(65536), 256);
  EXPECT_EQ(logOfValue((1u << 24) - 1), kLogTable[65535] + 128);
  EXPECT_EQ(logOfValue(1u << 24), 384);
  EXPECT_EQ(logOfValue(0xFFFFFFFFu), 511);
}

}  // namespace
}  // namespace korvanth
