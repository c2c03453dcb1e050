// One bit's steps of a model's hashed contexts: HashedContexts, each a run
// and hashed histories under one hash, then any HashedHistoryContexts the
// model keeps beside them. Every model that owns such contexts steps them
// the same way, so the way lives here once.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "model/primitives/context_components.h"

namespace korvanth {

// The run inputs of all `contexts` in one pass of `lanes` (which first take
// the runs the contexts were just set to, at the first bit of a byte), then
// under the bit's nibble phase each context's run input and history step in
// order, then the steps of `histories` in order. The history steps draw from
// `random` in exactly this order. Each context's history inputs are stored
// together with the next context's run input. The loops over the contexts
// are unrolled: a step then carries no loop counter or pointer steps.
template <std::size_t N, int Lanes, std::size_t M>
KORVANTH_ALWAYS_INLINE void stepHashedContexts(std::array<HashedContext, N>& contexts, RunLanes<Lanes>& lanes,
                                               std::array<HashedHistoryContext, M>& histories, std::int16_t*& in,
                                               const BitView& bits, RandomCursor& random) {
  static_assert(N > 0 && static_cast<int>(N) <= Lanes, "a lane for every run");
  if (bits.bitPosition == 0) {
#pragma GCC unroll 16
    for (int i = 0; i < static_cast<int>(N); ++i) lanes.take(i, contexts[static_cast<std::size_t>(i)].run);
  }
  lanes.compute(bits);
  withNibblePhase(bits.bitPosition, [&](auto phase) KORVANTH_INLINE_LAMBDA {
    *in++ = lanes.value(0);
#pragma GCC unroll 16
    for (int i = 0; i + 1 < static_cast<int>(N); ++i) {
      contexts[static_cast<std::size_t>(i)].history.template predictThenAt<phase()>(in, bits, random,
                                                                                    lanes.value(i + 1));
    }
    contexts[N - 1].history.template predictAt<phase()>(in, bits, random);
#pragma GCC unroll 16
    for (HashedHistoryContext& c : histories) c.template predictAt<phase()>(in, bits, random);
  });
}

// The same for contexts that all have runs.
template <std::size_t N, int Lanes>
KORVANTH_ALWAYS_INLINE void stepHashedContexts(std::array<HashedContext, N>& contexts, RunLanes<Lanes>& lanes,
                                               std::int16_t*& in, const BitView& bits, RandomCursor& random) {
  std::array<HashedHistoryContext, 0> none;
  stepHashedContexts(contexts, lanes, none, in, bits, random);
}

}  // namespace korvanth
