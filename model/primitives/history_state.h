// The 256-state bit-history machine: one byte summarises the bits seen in a
// context. Moves out of the deepest states are taken at random, drawn from a
// generator that each run owns, so the order of every move is part of the
// coded format.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "model/primitives/assertions.h"
#include "model/primitives/platform.h"

namespace korvanth {

struct HistoryState {
  std::uint16_t zeroCount;  // weight of zeros in the history
  std::uint16_t oneCount;   // weight of ones
  std::uint16_t nextOnZero;
  std::uint16_t nextOnOne;
};

extern const std::array<HistoryState, 256> kHistoryStates;

// 1: the state is entered only by 0 bits; 2: only by 1 bits; 0: both, or state 0.
extern const std::array<std::uint8_t, 256> kLastBitClass;

// States from here on move at random.
inline constexpr int kFirstRandomState = 214;

// Gate for moving from `state` on `bit`: the move happens when the drawn word
// is at most this value (all ones below state 214).
std::uint32_t transitionThreshold(int state, int bit);
extern const std::array<std::array<std::uint32_t, 2>, 256> kTransitionThresholds;

// Lagged-Fibonacci generator x[n] = x[n-55] XOR x[n-24] over 55 words. The
// words of a whole round are stepped at once and then handed out in order,
// so that the coming draw can be read before it is known to be taken. The
// round after the current one is kept stepped too, so that a RandomCursor
// can run into it without stopping.
class TransitionRandom {
 public:
  TransitionRandom();

  // The coming draw, without taking it.
  std::uint32_t peek() const { return words_[static_cast<std::size_t>(nextDraw_)]; }
  // Takes the coming draw when `count` is 1; nothing when it is 0.
  void take(int count) {
    nextDraw_ += count;
    if (nextDraw_ == kWords) [[unlikely]] advanceRound();
  }
  std::uint32_t next() {
    const std::uint32_t word = peek();
    take(1);
    return word;
  }

  // Words per round.
  static constexpr int kWords = 55;

 private:
  friend class RandomCursor;
  static constexpr int kLag = 24;

  // Steps each of the 55 words of `round` once, in ring order.
  static void stepRound(std::uint32_t* round);
  // Makes the next round the current one (the draw position moves back by
  // kWords with it) and steps the round after it.
  void advanceRound();

  // The current round, in the order the draws take it, then the next round.
  std::array<std::uint32_t, 2 * kWords> words_;
  int nextDraw_ = 0;
};

// The draw position of a TransitionRandom held in a local across many moves,
// written back when the cursor ends. A move's state byte is stored through a
// byte pointer, which may alias anything, so a position kept in the generator
// would be stored and read again around every move and chain all the moves
// of a bit through memory. The cursor draws on into the generator's next
// round, so a move has neither branch nor call; the round advances when the
// cursor ends. A cursor takes at most kMaxDraws draws, and while it lives its
// generator is drawn only through it.
class RandomCursor {
 public:
  static constexpr int kMaxDraws = TransitionRandom::kWords;

  explicit RandomCursor(TransitionRandom& random)
      : random_(random),
        words_(random.words_.data()),
        next_(static_cast<std::size_t>(random.nextDraw_)),
        first_(static_cast<std::size_t>(random.nextDraw_)) {}
  ~RandomCursor() {
    random_.nextDraw_ = static_cast<int>(next_);
    if (next_ >= TransitionRandom::kWords) random_.advanceRound();
  }
  RandomCursor(const RandomCursor&) = delete;
  RandomCursor& operator=(const RandomCursor&) = delete;

  std::uint32_t peek() const {
    KORVANTH_ASSERT(next_ - first_ < kMaxDraws);
    return words_[next_];
  }
  void take(int count) { next_ += static_cast<std::size_t>(count); }

 private:
  TransitionRandom& random_;
  const std::uint32_t* words_;
  std::size_t next_;  // a full-width index, so that no move widens it
  [[maybe_unused]] std::size_t first_;  // checked against kMaxDraws in checked builds
};

// One move of the per-bit path: the successor on a bit, the gate of the
// move (as in kTransitionThresholds) and whether it draws (state >= 214), in
// one 8-byte entry per bit and state, so that a move reads a single entry
// (the bit's half of the table is the same for all the moves of a bit).
struct alignas(8) StateMove {
  std::uint32_t threshold;
  std::uint8_t next;
  std::uint8_t draws;
};
extern const std::array<std::array<StateMove, 256>, 2> kStateMoves;

// The state after `bit`; takes a draw from `random` exactly when state >= 214.
// Without branches: whether a state is deep, and which way a deep one goes,
// follow the data, and mispredicted branches would cost more than the draw.
template <class Random>
KORVANTH_ALWAYS_INLINE int nextStateFrom(int state, int bit, Random& random) {
  const StateMove& move = kStateMoves[static_cast<std::size_t>(bit)][static_cast<std::size_t>(state)];
  int next = move.next;
  // Opaque to the compiler from here on, so that it cannot load the
  // successor only on the path that moves and make the choice a branch.
  asm("" : "+r"(next));
  const bool stays = random.peek() > move.threshold;
  random.take(move.draws);
  return stays ? state : next;
}
inline int nextState(int state, int bit, TransitionRandom& random) { return nextStateFrom(state, bit, random); }
// The same through a cursor: the draws are the generator's, in the same order.
KORVANTH_ALWAYS_INLINE int nextState(int state, int bit, RandomCursor& random) {
  return nextStateFrom(state, bit, random);
}

}  // namespace korvanth
