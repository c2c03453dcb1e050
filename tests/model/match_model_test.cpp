// The match model on its own: the rolling hash that finds candidates, the
// backward length count and its cap, the two inputs, a failed prediction, and
// candidates too far back for the history.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "model/match_model.h"
#include "model/primitives/logistic.h"
#include "tests/model/primitives/bit_feeder.h"

namespace korvanth {
namespace {

// Runs the match model on every bit as the model set does, keeping what it
// added and reported for the last bit.
struct MatchRun {
  explicit MatchRun(const FormatRules& rules = {}) : feeder(rules) {}

  testing::BitFeeder feeder;
  MatchModel model{feeder.state};
  WeightMixer mixer{feeder.memory, 8, 1, 1};
  int reported = 0;
  int strength = 0;  // first input: +-4 * LogTable[L]
  int length = 0;    // second input: +-64 * min(L, 32)

  void bit(int b) {
    feeder.pushBit(b);
    mixer.update(b);
    reported = model.run(mixer);
    strength = mixer.input(0);
    length = mixer.input(1);
  }
  void byte(int c) {
    for (int i = 7; i >= 0; --i) bit((c >> i) & 1);
  }
  void bytes(const std::vector<int>& data) {
    for (int c : data) byte(c);
  }
};

TEST(MatchModel, HashCollisionOfOneByteGivesLengthOne) {
  // 1 2 3 47 10 85 has the rolling hash of 1 2 3 10 210 85 (7976 * -200 +
  // 7976^2 * 37 vanishes modulo 2^18), but only its last byte matches.
  MatchRun run;
  run.bytes({1, 2, 3, 10, 210, 85, 0x41, 200, 201, 202, 203, 204, 205, 206, 1, 2, 3, 47, 10});
  run.byte(85);
  EXPECT_EQ(run.reported, 1);
  // The candidate predicts 0x41, whose bit 7 is 0: -4 * LogTable[1] and -64.
  EXPECT_EQ(run.strength, 0);
  EXPECT_EQ(run.length, -64);
  run.bit(0);
  EXPECT_EQ(run.length, +64);  // bit 6 of 0x41 is 1
  EXPECT_EQ(run.reported, 1);
}

TEST(MatchModel, LengthStopsAt2047AndIsReportedOneHigher) {
  std::mt19937 rng(11);
  std::vector<int> block;
  for (int i = 0; i < 2100; ++i) block.push_back(static_cast<int>(rng() % 256));
  MatchRun run;
  run.bytes(block);
  bool sawCap = false;
  for (std::size_t i = 0; i < block.size(); ++i) {
    run.byte(block[i]);
    // Reported at the boundary for the byte block[i + 1] coming next.
    if (i + 1 < block.size() && run.reported > 2047) {
      ASSERT_EQ(run.reported, 2048);
      EXPECT_EQ(run.model.matchLength(), 2047);
      const int sign = (block[i + 1] >> 7) & 1 ? 1 : -1;
      EXPECT_EQ(run.strength, sign * 700);  // 4 * LogTable[2047]
      EXPECT_EQ(run.length, sign * 2048);
      sawCap = true;
    } else if (i >= 6 && i + 1 < block.size()) {
      ASSERT_GT(run.reported, 6) << "byte " << i;
    }
  }
  EXPECT_TRUE(sawCap);
}

// Codes "abcdefgh" 0xF0 "x--abcdefgh", so that a match of length 8 predicts
// 0xF0, then codes `actual` bit by bit; returns the sign of the length input
// after each bit and leaves `reportedBefore` set.
std::vector<int> signsWhileCoding(MatchRun& run, int actual, int& reportedBefore) {
  run.bytes({'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0xF0, 'x', '-', '-', 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'});
  reportedBefore = run.reported;
  std::vector<int> signs;
  for (int i = 7; i >= 0; --i) {
    run.bit((actual >> i) & 1);
    signs.push_back(run.length == 0 ? 0 : run.length > 0 ? 1 : -1);
    if (i > 0) {
      EXPECT_EQ(run.reported, reportedBefore) << "reported changes only at byte boundaries";
    }
  }
  return signs;
}

TEST(MatchModel, AFailedBitSilencesTheRestOfTheByte) {
  MatchRun run;
  int reported = 0;
  // 0xC0 leaves the predicted 0xF0 at its third bit.
  EXPECT_EQ(signsWhileCoding(run, 0xC0, reported), (std::vector<int>{+1, +1, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(reported, 8);
  // With the match off, the boundary looks up a new candidate: there is none.
  EXPECT_EQ(run.reported, 0);
}

TEST(MatchModel, AWrongLastBitDropsTheMatchButReportsItsExtension) {
  MatchRun run;
  int reported = 0;
  // 0xF1 agrees with 0xF0 up to the last bit, which only the boundary checks.
  EXPECT_EQ(signsWhileCoding(run, 0xF1, reported), (std::vector<int>{+1, +1, +1, -1, -1, -1, -1, 0}));
  EXPECT_EQ(run.reported, reported + 1);
  EXPECT_EQ(run.model.matchLength(), 0);
  EXPECT_EQ(run.strength, 0);
}

TEST(MatchModel, CandidatesAsFarBackAsTheHistoryAreIgnored) {
  const std::vector<int> window = {0x31, 0x72, 0x13, 0x94, 0x25, 0x56};
  struct Case {
    std::int32_t distance;
    bool found;
  };
  const Case cases[] = {{static_cast<std::int32_t>(kHistorySize) - 100, true},
                        {static_cast<std::int32_t>(kHistorySize), false},
                        {static_cast<std::int32_t>(kHistorySize) + 5, false}};
  for (const Case& c : cases) {
    MatchRun run;
    run.bytes(window);  // the candidate position is 6, right after it
    run.byte(0x41);
    // Skip ahead without coding, so that the window recurs c.distance bytes
    // after the candidate.
    run.feeder.state.historyPosition += c.distance - 7;
    run.bytes(window);
    EXPECT_EQ(run.reported > 0, c.found) << "distance " << c.distance;
    EXPECT_EQ(run.length != 0, c.found) << "distance " << c.distance;
  }
}

// Format 2's history is 16 memory units of the level, and the match model
// reaches back through all of it, also where positions pass 2^31 and 2^32.
TEST(MatchModel, Format2ReachesBackThroughTheWholeHistoryAtAnyPosition) {
  const std::vector<int> window = {0x31, 0x72, 0x13, 0x94, 0x25, 0x56};
  constexpr std::int64_t kFormat2Level1 = 16 << 19;  // 8 MiB
  struct Case {
    int format;
    std::int64_t start;  // position of the first byte
    std::int64_t distance;
    bool found;
  };
  const Case cases[] = {
      {1, 0, kHistorySize + 100, false},
      {2, 0, kHistorySize + 100, true},
      {2, 0, kFormat2Level1 - 100, true},
      {2, 0, kFormat2Level1, false},
      {2, (std::int64_t{1} << 31) - 3, 5000, true},
      {2, (std::int64_t{1} << 32) - 3, 5000, true},
      {2, (std::int64_t{5} << 32) - 3, kFormat2Level1 - 100, true},
      {2, (std::int64_t{5} << 32) - 3, kFormat2Level1 + 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("format " + std::to_string(c.format) + " from " + std::to_string(c.start) + ", distance " +
                 std::to_string(c.distance));
    MatchRun run(FormatRules::forVersion(c.format, 1));
    run.feeder.state.historyPosition = c.start;
    run.bytes(window);
    run.byte(0x41);
    run.feeder.state.historyPosition += c.distance - 7;
    run.bytes(window);
    EXPECT_EQ(run.reported > 0, c.found);
    EXPECT_EQ(run.length != 0, c.found);
    if (c.found) {
      run.byte(0x41);  // the match predicted it
      EXPECT_GE(run.reported, 7);
    }
  }
}

}  // namespace
}  // namespace korvanth
