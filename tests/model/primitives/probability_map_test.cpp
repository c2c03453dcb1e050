// Both adaptive maps: initial entries, the update rules with their rounding,
// where long runs settle, and the teach-then-select rhythm.
#include <gtest/gtest.h>

#include "model/primitives/probability_map.h"

namespace korvanth {
namespace {

TEST(StateProbabilityMap, InitialEntriesFollowTheStateCounts) {
  TableMemory memory;
  StateProbabilityMap map(memory);
  EXPECT_EQ(map.entry(0), 32768);
  EXPECT_EQ(map.entry(1), 11 * 65536 / 12);  // one 1 seen
  EXPECT_EQ(map.entry(2), 5461);             // one 0 seen
  EXPECT_EQ(map.entry(252), 65408);          // 512 ones
  EXPECT_EQ(map.entry(253), 127);            // 512 zeros
}

TEST(StateProbabilityMap, TeachesThePreviousSelectionThenSelects) {
  TableMemory memory;
  StateProbabilityMap map(memory);
  // The first step teaches entry 0, whatever the state it selects.
  EXPECT_EQ(map.stepFull(5, 1), 3855);  // state 5: fifteen zeros' weight
  EXPECT_EQ(map.entry(0), 32768 + 128);
  EXPECT_EQ(map.step(0, 0), (32768 + 128) >> 4);
  EXPECT_EQ(map.entry(5), 3840);  // 3855 + (-3727 >> 8), rounded down
  // Selecting the same entry again returns it already taught.
  EXPECT_EQ(map.stepFull(0, 0), 32768);
}

TEST(StateProbabilityMap, LongRunsSettleInsideTheSixteenBitRange) {
  TableMemory memory;
  StateProbabilityMap map(memory);
  for (int i = 0; i < 4000; ++i) map.stepFull(0, 1);
  EXPECT_EQ(map.entry(0), 65536 - 127);
  map.stepFull(0, 1);
  EXPECT_EQ(map.entry(0), 65536 - 127);
  for (int i = 0; i < 4000; ++i) map.stepFull(0, 0);
  EXPECT_EQ(map.entry(0), 128);
  // An entry that starts below 128 stays where it is under zeros.
  map.stepFull(253, 0);
  map.stepFull(253, 0);
  map.stepFull(253, 0);
  EXPECT_EQ(map.entry(253), 127);
}

TEST(DirectProbabilityMap, RateUpdateRounding) {
  struct Case {
    int rate, bit, after;
  };
  const Case cases[] = {{7, 1, 32768 + 256}, {7, 0, 32512}, {4, 1, 34816}, {4, 0, 30720}, {1, 1, 49152}, {1, 0, 16384}};
  for (const Case& c : cases) {
    TableMemory memory;
    DirectProbabilityMap map(memory, 1024);
    map.step(0, 9, c.rate);  // teaches entry 0, selects entry 9
    EXPECT_EQ(map.step(c.bit, 9, c.rate), logit(c.after >> 4));
    EXPECT_EQ(map.entry(9), c.after) << "rate " << c.rate << " bit " << c.bit;
  }
}

TEST(DirectProbabilityMap, SizeBaseAndFirstTeaching) {
  TableMemory memory;
  DirectProbabilityMap map(memory, 2048);
  EXPECT_EQ(map.size(), 1024);
  EXPECT_EQ(map.step(1, 200, 7), logit(2048));  // a fresh entry is 32768
  EXPECT_EQ(map.entry(0), 32768 + 256);  // entry 0 was current before any selection
  map.setBase(512);
  map.step(0, 3, 7);  // teaches entry 200, selects 515
  EXPECT_EQ(map.entry(200), 32512);
  map.step(1, 3, 7);
  EXPECT_EQ(map.entry(515), 32768 + 256);
  EXPECT_EQ(map.entry(3), 32768);
}

TEST(DirectProbabilityMap, LongRunsAtRateSevenStayInRange) {
  TableMemory memory;
  DirectProbabilityMap map(memory, 1024);
  for (int i = 0; i < 5000; ++i) map.step(1, 1, 7);
  EXPECT_EQ(map.entry(1), 65473);
  for (int i = 0; i < 5000; ++i) map.step(0, 1, 7);
  EXPECT_EQ(map.entry(1), 64);
}

}  // namespace
}  // namespace korvanth
