#include <gtest/gtest.h>

#include <random>
#include <string>

#include "model/record_model.h"
#include "model_harness.h"

namespace korvanth {
namespace {

constexpr char kMarkerA = '\xFF';
constexpr char kMarkerB = '\xFE';

// Marker A every 7 bytes up to `lastA`, marker B every 14 bytes from 3 on;
// the filler bytes in between take each value at most twice, so they never
// vote for a length.
std::string records(int size, int lastA) {
  std::string data;
  for (int i = 0; i < size; ++i) {
    if (i % 7 == 0 && i <= lastA) {
      data += kMarkerA;
    } else if (i % 14 == 3) {
      data += kMarkerB;
    } else {
      data += static_cast<char>(1 + i % 250);
    }
  }
  return data;
}

TEST(RecordModel, AdoptsALengthAtItsSixteenthRepeatAndClearsAllVotes) {
  // A at 0, 7, ..., 119: its third occurrence casts the first vote for 7, so
  // the eighteenth (at 119, taken in at p = 120) casts the sixteenth.
  const std::string data = records(400, 119);
  testing::ModelHarness harness;
  RecordModel model(harness.state());
  harness.codeBytes(model, data.substr(0, 119));
  EXPECT_EQ(model.recordLength(), RecordModel::kInitialLength);
  EXPECT_EQ(model.repeatCount(7), 15);
  EXPECT_EQ(model.repeatCount(14), 7);  // B at 3, 17, ..., 115

  harness.codeBytes(model, data.substr(119, 1));
  EXPECT_EQ(model.recordLength(), 7);
  EXPECT_EQ(model.repeatCount(7), 0);
  EXPECT_EQ(model.repeatCount(14), 0);

  // Only B goes on; its votes start again from nothing, and 7 stays in force
  // until 14 has collected sixteen new ones (B at 129, ..., 339).
  harness.codeBytes(model, data.substr(120, 339 - 120));
  EXPECT_EQ(model.recordLength(), 7);
  EXPECT_EQ(model.repeatCount(14), 15);
  harness.codeBytes(model, data.substr(339, 1));
  EXPECT_EQ(model.recordLength(), 14);
}

TEST(RecordModel, IgnoresGapsOutsideTwoTo1023) {
  struct Case {
    int gap;
    int expectedLength;
  };
  const Case cases[] = {{1, RecordModel::kInitialLength}, {3, 3}, {1023, 1023}, {1024, RecordModel::kInitialLength}};
  for (const Case& c : cases) {
    // A marker every `gap` bytes, 18 times, between random fillers (which
    // repeat at a steady distance far too rarely to matter).
    std::mt19937 rng(5);
    std::string data;
    for (int i = 0; i < 17 * c.gap + 1; ++i) {
      data += i % c.gap == 0 ? kMarkerA : static_cast<char>(rng() % 254);
    }
    testing::ModelHarness harness;
    RecordModel model(harness.state());
    harness.codeBytes(model, data);
    EXPECT_EQ(model.recordLength(), c.expectedLength) << "gap " << c.gap;
  }
}

}  // namespace
}  // namespace korvanth
