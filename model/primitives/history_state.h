// The 256-state bit-history machine: one byte summarises the bits seen in a
// context. Moves out of the deepest states are taken at random, drawn from a
// generator that each run owns, so the order of every move is part of the
// coded format.
#pragma once

#include <array>
#include <cstdint>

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
// so that the coming draw can be read before it is known to be taken.
class TransitionRandom {
 public:
  TransitionRandom();

  // The coming draw, without taking it.
  std::uint32_t peek() const { return words_[static_cast<std::size_t>(nextDraw_)]; }
  // Takes the coming draw when `count` is 1; nothing when it is 0.
  void take(int count) {
    nextDraw_ += count;
    if (nextDraw_ == kWords) [[unlikely]] stepRound();
  }
  std::uint32_t next() {
    const std::uint32_t word = peek();
    take(1);
    return word;
  }

 private:
  static constexpr int kWords = 55;
  static constexpr int kLag = 24;

  // Steps each of the 55 words once, in ring order.
  void stepRound();

  std::array<std::uint32_t, kWords> words_;  // the ring, in the order the draws take it
  int nextDraw_ = 0;
};

// kHistoryStates' two successors of each state, packed into 512 bytes for
// the per-bit path.
extern const std::array<std::array<std::uint8_t, 2>, 256> kNextStates;

// The state after `bit`; takes a draw from `random` exactly when state >= 214.
// Without branches: whether a state is deep, and which way a deep one goes,
// follow the data, and mispredicted branches would cost more than the draw.
inline int nextState(int state, int bit, TransitionRandom& random) {
  const auto s = static_cast<std::size_t>(state);
  const auto b = static_cast<std::size_t>(bit);
  const int next = kNextStates[s][b];
  const bool stays = random.peek() > kTransitionThresholds[s][b];
  random.take(state >= kFirstRandomState ? 1 : 0);
  return stays ? state : next;
}

}  // namespace korvanth
