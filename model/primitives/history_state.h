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
// is at most this value.
std::uint32_t transitionThreshold(int state, int bit);

// Lagged-Fibonacci generator x[n] = x[n-55] XOR x[n-24] over 55 words.
class TransitionRandom {
 public:
  TransitionRandom();
  std::uint32_t next() {
    const int i = index_ == kWords - 1 ? 0 : index_ + 1;
    index_ = i;
    // The word kLag places back, counted around the ring.
    int lagged = i - kLag;
    lagged += lagged < 0 ? kWords : 0;
    const std::uint32_t word = words_[i] ^ words_[lagged];
    words_[i] = word;
    return word;
  }

 private:
  static constexpr int kWords = 55;
  static constexpr int kLag = 24;
  std::array<std::uint32_t, kWords> words_;
  int index_ = 0;
};

// kHistoryStates' two successors of each state, packed into 512 bytes for
// the per-bit path.
extern const std::array<std::array<std::uint8_t, 2>, 256> kNextStates;

// The move out of a deep state, which draws from `random`. Out of line: the
// common moves then keep the callers' registers.
[[gnu::noinline]] int randomNextState(int state, int bit, TransitionRandom& random);

// The state after `bit`; steps `random` exactly when state >= 214.
inline int nextState(int state, int bit, TransitionRandom& random) {
  if (state >= kFirstRandomState) [[unlikely]] return randomNextState(state, bit, random);
  return kNextStates[static_cast<std::size_t>(state)][static_cast<std::size_t>(bit)];
}

}  // namespace korvanth
