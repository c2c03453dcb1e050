// The bit-history machine: its moves, the random gate of the deepest states,
// the generator behind it, and the last-bit classes derived from the moves.
#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "model/primitives/history_state.h"

namespace korvanth {
namespace {

TEST(HistoryState, MovesAndWhenTheyDraw) {
  struct Case {
    int state, bit, next;
    bool draws;
  };
  const Case cases[] = {
      {0, 0, 2, false},    {0, 1, 1, false},    {1, 1, 3, false},   {2, 0, 5, false},
      {213, 0, 217, false}, {213, 1, 90, false}, {214, 0, 85, true}, {215, 1, 218, true},
      {216, 0, 219, true},  {252, 1, 252, true}, {253, 0, 253, true}, {255, 1, 141, true},
  };
  for (const Case& c : cases) {
    TransitionRandom random;
    TransitionRandom untouched = random;
    const std::uint32_t firstWord = untouched.next();
    const std::uint32_t secondWord = untouched.next();
    EXPECT_EQ(nextState(c.state, c.bit, random), c.next) << "state " << c.state << " bit " << c.bit;
    // A call that drew leaves the second word to come next.
    EXPECT_EQ(random.next(), c.draws ? secondWord : firstWord) << "state " << c.state << " bit " << c.bit;
  }
}

TEST(HistoryState, EveryMoveFollowsItsSuccessorGateAndDraw) {
  // All 512 moves against the state table: the successor unless the drawn
  // word is above the gate, and a draw exactly from state 214 on.
  TransitionRandom random;
  for (int s = 0; s < 256; ++s) {
    for (int bit = 0; bit < 2; ++bit) {
      TransitionRandom peek = random;
      const std::uint32_t word = peek.next();
      const int successor = bit ? kHistoryStates[s].nextOnOne : kHistoryStates[s].nextOnZero;
      const int expected = word > transitionThreshold(s, bit) ? s : successor;
      ASSERT_EQ(nextState(s, bit, random), expected) << "state " << s << " bit " << bit;
      ASSERT_EQ(random.peek() != word, s >= kFirstRandomState) << "state " << s << " bit " << bit;
    }
  }
}

TEST(HistoryState, GatedMoveFollowsTheDrawnWord) {
  TransitionRandom random;
  int moved = 0;
  int stayed = 0;
  for (int i = 0; i < 20000; ++i) {
    TransitionRandom peek = random;
    const std::uint32_t word = peek.next();
    const int next = nextState(214, 1, random);
    EXPECT_EQ(next, word <= 0x03FFFFFFu ? 220 : 214);
    (next == 220 ? moved : stayed) += 1;
  }
  // About 1 in 64 draws lets the run grow.
  EXPECT_GT(moved, 200);
  EXPECT_LT(moved, 450);
  EXPECT_GT(stayed, 0);
}

TEST(HistoryState, GateThresholdsOfTheDeepStates) {
  constexpr std::uint32_t kAlways = 0xFFFFFFFF;
  auto gate = [](int state, int bit) -> std::uint32_t {
    const bool even = state % 2 == 0;
    if (state == 214 || state == 218 || state == 220 || state == 222) return bit == 1 ? 0x03FFFFFF : kAlways;
    if (state == 217 || state == 219 || state == 221 || state == 223) return bit == 0 ? 0x03FFFFFF : kAlways;
    if (state >= 224 && state <= 231) return bit == (even ? 1 : 0) ? 0x01FFFFFF : kAlways;
    if (state >= 232 && state <= 251) return bit == (even ? 1 : 0) ? 0x007FFFFF : kAlways;
    return kAlways;  // 215, 216, 252..255
  };
  for (int s = kFirstRandomState; s < 256; ++s) {
    for (int bit = 0; bit < 2; ++bit) EXPECT_EQ(transitionThreshold(s, bit), gate(s, bit)) << s << "/" << bit;
  }
}

TEST(HistoryState, LastBitClassIsDerivedFromTheMoves) {
  std::array<bool, 256> enteredByZero{}, enteredByOne{};
  for (int s = 0; s < 256; ++s) {
    const HistoryState& row = kHistoryStates[s];
    if (row.nextOnZero != s) enteredByZero[row.nextOnZero] = true;
    if (row.nextOnOne != s) enteredByOne[row.nextOnOne] = true;
  }
  EXPECT_EQ(kLastBitClass[0], 0);
  for (int s = 1; s < 256; ++s) {
    const int derived = enteredByZero[s] && enteredByOne[s] ? 0 : enteredByZero[s] ? 1 : enteredByOne[s] ? 2 : -1;
    EXPECT_EQ(kLastBitClass[s], derived) << "state " << s;
  }
}

TEST(HistoryState, EveryStateIsReachableFromTheEmptyHistory) {
  std::array<bool, 256> seen{};
  std::vector<int> todo = {0};
  seen[0] = true;
  while (!todo.empty()) {
    const int s = todo.back();
    todo.pop_back();
    for (int next : {kHistoryStates[s].nextOnZero, kHistoryStates[s].nextOnOne}) {
      if (!seen[next]) {
        seen[next] = true;
        todo.push_back(next);
      }
    }
  }
  for (int s = 0; s < 256; ++s) EXPECT_TRUE(seen[s]) << "state " << s;
}

TEST(TransitionRandom, FirstDrawsFollowTheStepRule) {
  // The first word drawn is word 1 (the index starts at 0), so the draws only
  // satisfy x[n] = x[n-55] ^ x[n-24] once a full round has been drawn.
  TransitionRandom random;
  std::vector<std::uint32_t> drawn(1, 0);  // 1-based
  for (int n = 1; n <= 300; ++n) drawn.push_back(random.next());
  EXPECT_EQ(drawn[1], 0xD0A594D5u);
  EXPECT_EQ(drawn[2], 0x8A04E192u);
  EXPECT_EQ(drawn[3], 0x46A00F99u);
  EXPECT_EQ(drawn[54], 0x6E0F2596u);
  EXPECT_EQ(drawn[55], 0xCD5E7210u);  // word 0, drawn last in the first round
  EXPECT_EQ(drawn[56], 0x050576BCu);
  for (int n = 56; n <= 300; ++n) EXPECT_EQ(drawn[n], drawn[n - 55] ^ drawn[n - 24]) << n;
}

TEST(TransitionRandom, GeneratorsShareNothing) {
  TransitionRandom a;
  TransitionRandom b;
  std::vector<std::uint32_t> fromA;
  for (int i = 0; i < 100; ++i) fromA.push_back(a.next());
  for (int i = 0; i < 100; ++i) EXPECT_EQ(b.next(), fromA[i]);
  // States driven through two generators in step stay identical.
  TransitionRandom c, d;
  int sc = 0, sd = 0;
  for (int i = 0; i < 5000; ++i) {
    const int bit = (i % 7) != 0;
    sc = nextState(sc, bit, c);
    sd = nextState(sd, bit, d);
    ASSERT_EQ(sc, sd);
  }
  EXPECT_EQ(c.next(), d.next());
}

TEST(RandomCursor, DrawsWhatTheGeneratorDrawsAndHandsBackItsPosition) {
  // Cursors of varied lengths from varied starting draws, the longest running
  // from late in a round through the whole next one: a cursor must see the
  // generator's own sequence and leave it to continue where the cursor stopped.
  struct Case {
    int before, inCursor;
  };
  const Case cases[] = {{0, 0}, {0, 1}, {0, 55}, {54, 1}, {54, 55}, {30, 40}, {55, 55}, {109, 17}, {200, 55}};
  for (const Case& c : cases) {
    TransitionRandom reference;
    TransitionRandom random;
    for (int i = 0; i < c.before; ++i) {
      reference.next();
      random.next();
    }
    {
      RandomCursor cursor(random);
      for (int i = 0; i < c.inCursor; ++i) {
        // Peeking twice takes nothing; a take of 0 neither.
        ASSERT_EQ(cursor.peek(), reference.peek()) << c.before << "+" << i;
        cursor.take(0);
        ASSERT_EQ(cursor.peek(), reference.next()) << c.before << "+" << i;
        cursor.take(1);
      }
    }
    for (int i = 0; i < 120; ++i) ASSERT_EQ(random.next(), reference.next()) << c.before << "/" << c.inCursor << " after " << i;
  }
}

TEST(RandomCursor, MovesThroughACursorMatchMovesThroughTheGenerator) {
  // Deep states draw on nearly every move; cursors of 43 moves each (a bit's
  // worth) over many rounds must give the same states and leave the same draws.
  TransitionRandom viaGenerator;
  TransitionRandom viaCursors;
  std::array<int, 43> a{}, b{};
  for (int k = 0; k < 43; ++k) a[k] = b[k] = 200 + k % 56;
  for (int bit = 0; bit < 300; ++bit) {
    const int y = (bit * 7 + bit / 3) % 5 != 0;
    for (int& s : a) s = nextState(s, y, viaGenerator);
    RandomCursor cursor(viaCursors);
    for (int& s : b) s = nextState(s, y, cursor);
    ASSERT_EQ(a, b) << "bit " << bit;
  }
  EXPECT_EQ(viaGenerator.next(), viaCursors.next());
}

}  // namespace
}  // namespace korvanth
