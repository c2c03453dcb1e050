// The shared step of a model's hashed contexts against the same contexts
// stepped one by one: the same inputs in the same order and the same draws,
// for owners with and without history-only contexts.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <random>
#include <utility>

#include "model/primitives/context_hash.h"
#include "model/primitives/hashed_context_steps.h"
#include "tests/model/primitives/bit_feeder.h"

namespace korvanth {
namespace {

using testing::BitFeeder;

// Two copies of one owner's contexts on two coding states fed the same bits.
template <std::size_t N, std::size_t M>
struct Owner {
  explicit Owner(CodingState& s)
      : contexts(make<HashedContext, N>(s, 4096)), histories(make<HashedHistoryContext, M>(s, 64)) {}

  template <class T, std::size_t K, std::size_t... I>
  static std::array<T, K> makeEach(CodingState& s, [[maybe_unused]] std::uint32_t size, std::index_sequence<I...>) {
    return {{(static_cast<void>(I), T(s, size))...}};
  }
  template <class T, std::size_t K>
  static std::array<T, K> make(CodingState& s, std::uint32_t size) {
    return makeEach<T, K>(s, size, std::make_index_sequence<K>{});
  }

  void setContexts(std::uint32_t seed) {
    for (std::size_t i = 0; i < N; ++i) contexts[i].setContext(contextHash(static_cast<std::uint32_t>(i), seed));
    for (std::size_t i = 0; i < M; ++i) histories[i].setContext(contextHash(100 + static_cast<std::uint32_t>(i), seed));
  }

  std::array<HashedContext, N> contexts;
  std::array<HashedHistoryContext, M> histories;
  RunLanes<runLanesFor(static_cast<int>(N))> lanes;
};

template <std::size_t N, std::size_t M>
void expectSharedStepMatchesOneByOne() {
  constexpr int kInputs = static_cast<int>(6 * N + 5 * M);
  BitFeeder shared;
  BitFeeder single;
  Owner<N, M> a(shared.state);
  Owner<N, M> b(single.state);
  std::mt19937 rng(11);
  int draws = 0;
  for (int byte = 0; byte < 3000; ++byte) {
    // Few contexts and mostly one byte: deep states, which draw, and runs.
    const auto seed = static_cast<std::uint32_t>(rng() % 4);
    a.setContexts(seed);
    b.setContexts(seed);
    const int value = rng() % 8 == 0 ? static_cast<int>(rng() % 256) : 0x5A;
    for (int bit = 7; bit >= 0; --bit) {
      alignas(16) std::array<std::int16_t, kInputs + kInputOverrun> got{};
      alignas(16) std::array<std::int16_t, kInputs + kInputOverrun> want{};
      const std::uint32_t drawBefore = single.state.random.peek();
      {
        const BitView bits(shared.state);
        RandomCursor random(shared.state.random);
        std::int16_t* in = got.data();
        if constexpr (M == 0) {
          stepHashedContexts(a.contexts, a.lanes, in, bits, random);
        } else {
          stepHashedContexts(a.contexts, a.lanes, a.histories, in, bits, random);
        }
        ASSERT_EQ(in, got.data() + kInputs);
      }
      {
        const BitView bits(single.state);
        RandomCursor random(single.state.random);
        std::int16_t* in = want.data();
        for (HashedContext& c : b.contexts) c.predict(in, bits, random);
        for (HashedHistoryContext& c : b.histories) c.predict(in, bits, random);
      }
      for (int i = 0; i < kInputs; ++i) ASSERT_EQ(got[i], want[i]) << "byte " << byte << " bit " << 7 - bit << " input " << i;
      ASSERT_EQ(shared.state.random.peek(), single.state.random.peek()) << "byte " << byte << " bit " << 7 - bit;
      draws += single.state.random.peek() != drawBefore;
      shared.pushBit((value >> bit) & 1);
      single.pushBit((value >> bit) & 1);
    }
  }
  EXPECT_GT(draws, 100);  // deep states were stepped
}

TEST(StepHashedContexts, SameInputsAndDrawsAsSteppingEachContext) {
  expectSharedStepMatchesOneByOne<9, 3>();   // runs and history-only contexts, more than 8 lanes
  expectSharedStepMatchesOneByOne<6, 0>();   // runs only
}

}  // namespace
}  // namespace korvanth
