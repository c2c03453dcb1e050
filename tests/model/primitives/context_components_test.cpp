// Context components: the run input and run update, the nibble tree of hashed
// histories and its slot keys, direct rows, the five history inputs and the
// order in which the combined components add their inputs.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <utility>
#include <vector>

#include "model/primitives/context_components.h"
#include "tests/model/primitives/bit_feeder.h"

namespace korvanth {
namespace {

using testing::BitFeeder;

void pushByte(BitFeeder& feeder, int byte) {
  for (int i = 7; i >= 0; --i) feeder.pushBit((byte >> i) & 1);
}

TEST(RunContext, InputFollowsTheRunByteWhileItAgrees) {
  BitFeeder feeder;
  RunContext run(feeder.state, 16);
  EXPECT_EQ(run.runValue(), 0);  // length 0: LogTable[1] = 0
  pushByte(feeder, 0x41);
  for (int i = 0; i < 3; ++i) run.setContext(0);  // byte 0x41 three times in context 0
  ASSERT_EQ(run.runLength(), 3);

  struct Case {
    int bitPosition, partialByte, input;
  };
  // 0x41 = 0100 0001; LogTable[4] = 32.
  const Case cases[] = {
      {0, 1, -256}, {1, 2, +256}, {1, 3, 0}, {2, 5, -256}, {2, 4, 0}, {7, 0xA0, +256}, {7, 0xA1, 0},
  };
  CodingState& s = feeder.state;
  for (const Case& c : cases) {
    s.bitPosition = c.bitPosition;
    s.partialByte = c.partialByte;
    EXPECT_EQ(run.runValue(), c.input) << "bit " << c.bitPosition << " partial " << c.partialByte;
  }
}

TEST(RunContext, LengthSaturatesAndRestartsWithANewByte) {
  BitFeeder feeder;
  RunContext run(feeder.state, 16);
  pushByte(feeder, 0x41);
  for (int i = 0; i < 300; ++i) run.setContext(0);
  EXPECT_EQ(run.runLength(), 255);
  EXPECT_EQ(run.runValue(), -8 * 128);  // LogTable[256] = 128, bit 7 of 0x41 is 0
  pushByte(feeder, 0xC3);
  run.setContext(0);
  EXPECT_EQ(run.runLength(), 1);
  EXPECT_EQ(run.runValue(), +8 * 16);
}

TEST(RunContext, ASlotLearnsTheByteThatFollowedItsContext) {
  BitFeeder feeder;
  RunContext run(feeder.state, 64);
  pushByte(feeder, 0x01);
  run.setContext(111);
  pushByte(feeder, 0x80);  // follows context 111
  run.setContext(222);
  pushByte(feeder, 0x02);  // follows context 222
  run.setContext(111);
  EXPECT_EQ(run.runLength(), 1);
  EXPECT_EQ(run.runValue(), +128);
  WeightMixer mixer(feeder.memory, 8, 1, 1);
  EXPECT_EQ(run.predict(mixer), 1);
  EXPECT_EQ(mixer.input(0), +128);
}

// Owners that set many contexts at once hand the last byte over; the run must
// then learn exactly as when it reads the byte itself, through runs,
// restarts and slot evictions (few slots, many contexts).
TEST(RunContext, LastByteGivenByTheOwnerLearnsTheSame) {
  BitFeeder feeder;
  RunContext reading(feeder.state, 16);
  RunContext given(feeder.state, 16);
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    pushByte(feeder, rng() % 4 == 0 ? static_cast<int>(rng() & 0xFF) : 0x5A);
    const std::uint32_t h = static_cast<std::uint32_t>(rng() % 40) * 0x9E3779B1u;
    reading.setContext(h);
    given.setContext(h, feeder.state.back(1));
    ASSERT_EQ(given.runLength(), reading.runLength()) << "byte " << i;
    ASSERT_EQ(given.runCode(), reading.runCode()) << "byte " << i;
  }
}

TEST(RunLanes, EachLaneGivesItsRunsInputOnEveryBit) {
  // Runs of different lengths and bytes, some agreeing with the coded bytes
  // and some not: after the hand-over at a byte's first bit, every lane must
  // give what its run gives on each of the byte's bits; a lane never taken
  // gives 0.
  BitFeeder feeder;
  std::vector<std::unique_ptr<RunContext>> runs;
  for (int i = 0; i < 11; ++i) runs.push_back(std::make_unique<RunContext>(feeder.state, 64));
  RunLanes<runLanesFor(12)> lanes;
  std::mt19937 rng(7);
  int nonZero = 0;
  for (int byte = 0; byte < 400; ++byte) {
    for (std::size_t i = 0; i < runs.size(); ++i) runs[i]->setContext(static_cast<std::uint32_t>(rng() % (i + 2)));
    for (std::size_t i = 0; i < runs.size(); ++i) lanes.take(static_cast<int>(i), *runs[i]);
    const int value = rng() % 3 == 0 ? static_cast<int>(rng() % 256) : 0x41 + static_cast<int>(rng() % 2);
    for (int b = 7; b >= 0; --b) {
      const BitView bits(feeder.state);
      lanes.compute(bits);
      for (std::size_t i = 0; i < runs.size(); ++i) {
        ASSERT_EQ(lanes.value(static_cast<int>(i)), runs[i]->runValue(bits)) << "byte " << byte << " bit " << 7 - b << " run " << i;
        nonZero += lanes.value(static_cast<int>(i)) != 0;
      }
      ASSERT_EQ(lanes.value(11), 0);
      feeder.pushBit((value >> b) & 1);
    }
  }
  EXPECT_GT(nonZero, 4000);  // the runs did predict
}

// An independent picture of the hashed histories: one state per (nibble key,
// bits of the nibble so far) pair, with the key partialByte * 9 ^ context
// taken at each nibble boundary.
struct HistoryTreeModel {
  std::map<std::pair<std::uint32_t, int>, int> states;
  TransitionRandom random;
  std::uint32_t key = 0;
  int node = 1;

  int step(const CodingState& s, std::uint32_t context) {
    int& current = states[{key, node}];
    current = nextState(current, s.lastBit, random);
    if ((s.bitPosition & 3) != 0) {
      node = 2 * node + s.lastBit;
    } else {
      key = static_cast<std::uint32_t>(s.partialByte) * 9 ^ context;
      node = 1;
    }
    return states[{key, node}];
  }
};

TEST(HashedHistoryContext, OneStatePerNodeOfEachNibble) {
  BitFeeder feeder;
  HashedHistoryContext history(feeder.state, 1 << 12);
  HistoryTreeModel model;
  std::mt19937 rng(3);
  // Few contexts and a skewed byte alphabet, so nodes are revisited often.
  for (int byte = 0; byte < 400; ++byte) {
    const std::uint32_t context = 0x9E3779B9u * (rng() % 4);
    history.contextValue = context;
    const int value = static_cast<int>(rng() % 6) * 37;
    for (int i = 7; i >= 0; --i) {
      feeder.pushBit((value >> i) & 1);
      ASSERT_EQ(history.stepState(), model.step(feeder.state, context)) << "byte " << byte << " bit " << 7 - i;
    }
  }
}

TEST(HashedHistoryContext, InputsAreItsStatesThroughAMapTaughtWithEachBit) {
  // The context's own step against its states (a twin stepped without a map)
  // passed through a plain state map: every bit teaches the entry of the
  // state the bit was coded in, then gives the new state's entry. A small
  // table and many contexts, so that slots are evicted too.
  BitFeeder feeder;
  BitFeeder twinFeeder;
  HashedHistoryContext history(feeder.state, 64);
  HashedHistoryContext twin(twinFeeder.state, 64);
  TableMemory memory;
  StateProbabilityMap map(memory);
  std::mt19937 rng(5);
  for (int byte = 0; byte < 3000; ++byte) {
    const std::uint32_t context = 0x9E3779B9u * (rng() % 40);
    history.setContext(context);
    twin.setContext(context);
    const int value = rng() % 4 == 0 ? static_cast<int>(rng() % 256) : 0x35;
    for (int i = 7; i >= 0; --i) {
      alignas(16) std::int16_t got[HashedHistoryContext::kInputs + kInputOverrun];
      alignas(16) std::int16_t want[HashedHistoryContext::kInputs];
      {
        RandomCursor random(feeder.state.random);
        std::int16_t* in = got;
        history.predict(in, BitView(feeder.state), random);
      }
      const int s = twin.stepState();
      writeHistoryInputs(want, s, map.stepFull(s, twinFeeder.state.lastBit));
      for (int k = 0; k < HashedHistoryContext::kInputs; ++k) {
        ASSERT_EQ(got[k], want[k]) << "byte " << byte << " bit " << 7 - i << " input " << k;
      }
      feeder.pushBit((value >> i) & 1);
      twinFeeder.pushBit((value >> i) & 1);
    }
  }
}

TEST(HashedHistoryContext, NibbleSlotsAreKeyedByPartialByteTimesNineXorContext) {
  // The first nibble of context A (partialByte 1) and the second nibble of
  // context B after the bits 1011 (partialByte 27) use the same key when
  // A ^ 9 = B ^ 243.
  constexpr std::uint32_t kA = 0x5000;
  constexpr std::uint32_t kB = kA ^ 9 ^ 243;
  BitFeeder feeder;
  HashedHistoryContext history(feeder.state, 1 << 12);
  pushByte(feeder, 0);
  history.contextValue = kA;
  history.stepState();  // byte boundary: enter A's first nibble
  feeder.pushBit(1);
  EXPECT_EQ(history.stepState(), 0);

  for (int bit : {0, 1, 1, 1, 0, 1}) {
    feeder.pushBit(bit);
    history.stepState();
  }
  feeder.pushBit(0);
  history.contextValue = kB;
  history.stepState();  // byte boundary: B's first nibble
  for (int bit : {1, 0, 1}) {
    feeder.pushBit(bit);
    history.stepState();
  }
  // B's second nibble walks the nodes of A's first nibble (bits 1011): its
  // first node saw a 1, the node after a 1 saw a 0, the node after 10 saw a 1,
  // and the node after 100 was never visited.
  const int expected[] = {1, 2, 1, 0};
  const int bits[] = {1, 1, 0, 0};
  for (int i = 0; i < 4; ++i) {
    feeder.pushBit(bits[i]);
    EXPECT_EQ(history.stepState(), expected[i]) << i;
  }
}

// The history contexts' steps against the plain form: the states moved by
// stepState alone, a separate map stepped by stepFullToward (which teaches
// the entry it selected on the bit before) and the five inputs written from
// them. The steps find the entry to teach from the state the bit was coded
// in; teaching any other entry, or the new state's, shows here once the
// states repeat. Few contexts and a skewed alphabet reach the deep states
// whose moves draw.
template <class History>
void expectStepsLikeThePlainForm(std::uint32_t size, void (*setContext)(History&, std::uint32_t)) {
  BitFeeder feeder;
  BitFeeder plainFeeder;
  History history(feeder.state, size);
  History plain(plainFeeder.state, size);
  StateProbabilityMap plainMap(plainFeeder.memory);
  TableMemory mixerMemory;
  WeightMixer mixer(mixerMemory, 8, 1, 1);
  std::mt19937 rng(11);
  for (int byte = 0; byte < 3000; ++byte) {
    const std::uint32_t context = 0x9E3779B9u * (rng() % 3);
    setContext(history, context);
    setContext(plain, context);
    const int value = rng() % 8 == 0 ? static_cast<int>(rng() % 256) : static_cast<int>(rng() % 3) * 85;
    for (int i = 7; i >= 0; --i) {
      feeder.pushBit((value >> i) & 1);
      plainFeeder.pushBit((value >> i) & 1);
      mixer.update(0);
      const int known = history.predict(mixer);
      const int state = plain.stepState();
      std::int16_t expected[5];
      writeHistoryInputs(expected, state, plainMap.stepFull(state, plainFeeder.state.lastBit));
      ASSERT_EQ(known, state != 0) << "byte " << byte << " bit " << 7 - i;
      for (int k = 0; k < 5; ++k) ASSERT_EQ(mixer.input(k), expected[k]) << "byte " << byte << " bit " << 7 - i;
    }
  }
  EXPECT_EQ(feeder.state.random.next(), plainFeeder.state.random.next());  // the same draws
}

TEST(HistoryContexts, StepLikeStatesMovedAloneAndAMapSteppedBySelection) {
  expectStepsLikeThePlainForm<HashedHistoryContext>(
      1 << 10, [](HashedHistoryContext& h, std::uint32_t context) { h.contextValue = context; });
  expectStepsLikeThePlainForm<DirectHistoryContext>(
      1 << 12, [](DirectHistoryContext& h, std::uint32_t context) { h.setRow(context); });
}

TEST(DirectContext, RowIsTheLowByteOfTheContextForSixtyFourKilobyteTables) {
  BitFeeder feeder;
  DirectContext context(feeder.state, 131072);  // 65536 bytes of states
  // Sets the context at a byte boundary and codes one byte, as an owner does;
  // returns the state of the byte's first bit.
  auto codeByteIn = [&](std::uint32_t h, int byte) {
    context.setContext(h);
    const int firstState = context.history.stepState();
    for (int i = 7; i >= 0; --i) {
      feeder.pushBit((byte >> i) & 1);
      if (i > 0) context.history.stepState();
    }
    return firstState;
  };
  pushByte(feeder, 0);
  EXPECT_EQ(codeByteIn(0x134, 0x80), 0);
  // The row of 0x234 is the row of 0x134: its first bit saw a 1.
  EXPECT_EQ(codeByteIn(0x234, 0x80), 1);
  EXPECT_EQ(codeByteIn(0x135, 0x80), 0);
}

TEST(HistoryInputs, FiveInputsForStatesOfEachShape) {
  struct Case {
    int state, p;
    int inputs[5];
  };
  // st = logit(p >> 4) >> 2, hi = p >> 8.
  const Case cases[] = {
      {0, 40000, {29, 57, 0, -57, 0}},            // nothing seen
      {1, 60074, {154, 213, -154, -234, -21}},    // ones only, entered by a 1
      {2, 5461, {-155, -213, -155, 234, 21}},     // zeros only, entered by a 0
      {4, 40000, {29, 57, 0, 0, 0}},              // both, entered by both
      {12, 40000, {29, 57, 0, 0, -99}},           // both, entered by a 1
      {5, 100, {-422, -255, -422, 255, 0}},       // zeros only, hi = 0
  };
  TableMemory memory;
  WeightMixer mixer(memory, 8, 1, 1);
  for (const Case& c : cases) {
    mixer.update(0);
    addHistoryInputs(mixer, c.state, c.p);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(mixer.input(i), c.inputs[i]) << "state " << c.state << " input " << i + 1;
  }
}

TEST(HashedContext, FreshContextAfterItsMapLearntTheCurrentBit) {
  // A context never seen gives state 0, but the map teaches entry 0 with the
  // current bit before it selects it: 32768 -> 32896 after a 1 (st 0, hi 128),
  // 32640 after a 0 (st -1, hi 127).
  for (int lastBit : {1, 0}) {
    BitFeeder feeder;
    HashedContext context(feeder.state, 1024);
    TableMemory mixerMemory;
    WeightMixer mixer(mixerMemory, 8, 1, 1);
    pushByte(feeder, lastBit);
    context.setContext(0xABCDEF);
    EXPECT_EQ(context.predict(mixer), 0);
    const int expected[2][6] = {{0, -1, -1, 0, 1, 0}, {0, 0, 1, 0, -1, 0}};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(mixer.input(i), expected[lastBit][i]) << "bit " << lastBit << " input " << i;
  }
}

TEST(CombinedContexts, RunInputComesFirstInHashedAndLastInDirect) {
  BitFeeder feeder;
  HashedContext hashed(feeder.state, 1024);
  DirectContext direct(feeder.state, 131072);
  TableMemory mixerMemory;
  WeightMixer mixer(mixerMemory, 16, 1, 1);
  // Byte 0x80 followed context 7 once: a run of length 1 predicting a 1.
  pushByte(feeder, 0x11);
  hashed.setContext(7);
  direct.setContext(7);
  pushByte(feeder, 0x80);
  hashed.setContext(7);
  direct.setContext(7);
  EXPECT_EQ(hashed.predict(mixer), 0);  // state of a fresh nibble
  EXPECT_EQ(direct.predict(mixer), 1);  // a run is known
  EXPECT_EQ(mixer.inputCount(), 12);
  EXPECT_EQ(mixer.input(0), 128);
  EXPECT_EQ(mixer.input(11), 128);
}

}  // namespace
}  // namespace korvanth
