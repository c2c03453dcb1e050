#include "model/sparse_model.h"

#include "model/primitives/context_hash.h"

namespace korvanth {

namespace {

// A single byte's context: 256 run slots and one 256-state row per byte
// value; fixed, whatever the memory level.
constexpr std::uint32_t kByteContextBytes = 131072;
constexpr std::uint32_t kRowTableBytes = kByteContextBytes / 2;

// The two distances of each pair context.
struct BytePair {
  int nearer;
  int farther;
};
constexpr std::array<BytePair, SparseModel::kPairContexts> kPairs = {
    {{1, 3}, {1, 4}, {1, 5}, {1, 6}, {2, 3}, {2, 4}, {3, 6}, {4, 8}}};

// Where each context's six inputs go: a pair's run input, then its five
// history inputs; a single byte's five history inputs, then its run input.
constexpr int historyInput(int k) { return 6 * k + (k < SparseModel::kPairContexts ? 1 : 0); }
constexpr int runInput(int k) { return 6 * k + (k < SparseModel::kPairContexts ? 0 : 5); }

// A context's history inputs go out as one 8-lane store whose lane 5 follows
// its five inputs: there lies the next pair's run input (pairs 0 to 6) or a
// single byte's own, which that store then writes as well. The context whose
// run input context k's store carries, or -1 (pair 7's lane 5 is the first
// single byte's first history input, which that byte's own store writes).
constexpr int runCarriedBy(int k) {
  for (int r = 0; r < SparseModel::kContexts; ++r) {
    if (runInput(r) == historyInput(k) + 5) return r;
  }
  return -1;
}
// Whether some store carries context r's run input.
constexpr bool runIsCarried(int r) {
  for (int k = 0; k < SparseModel::kContexts; ++k) {
    if (runCarriedBy(k) == r) return true;
  }
  return false;
}
// All but pair 0's: that one goes in on its own.
constexpr bool onlyFirstRunGoesAlone() {
  for (int r = 1; r < SparseModel::kContexts; ++r) {
    if (!runIsCarried(r)) return false;
  }
  return !runIsCarried(0);
}
static_assert(onlyFirstRunGoesAlone());

}  // namespace

SparseModel::PairTables::PairTables(CodingState& state, std::uint32_t bytes)
    : run(state, bytes / 16), slots(state.memory, bytes / 16), map(state.memory) {}

SparseModel::ByteTables::ByteTables(CodingState& state)
    : run(state, kByteContextBytes / 512), rows(state.memory.allocate<std::uint8_t>(kRowTableBytes)), map(state.memory) {}

SparseModel::SparseModel(CodingState& state)
    : state_(state),
      pairs_{
          PairTables(state, static_cast<std::uint32_t>(state.memoryUnit) / 4),
          PairTables(state, static_cast<std::uint32_t>(state.memoryUnit) / 4),
          PairTables(state, static_cast<std::uint32_t>(state.memoryUnit) / 4),
          PairTables(state, static_cast<std::uint32_t>(state.memoryUnit) / 4),
          PairTables(state, static_cast<std::uint32_t>(state.memoryUnit) / 4),
          PairTables(state, static_cast<std::uint32_t>(state.memoryUnit) / 4),
          PairTables(state, static_cast<std::uint32_t>(state.memoryUnit) / 4),
          PairTables(state, static_cast<std::uint32_t>(state.memoryUnit) / 4),
      },
      bytes_{
          ByteTables(state), ByteTables(state), ByteTables(state), ByteTables(state),
          ByteTables(state), ByteTables(state), ByteTables(state), ByteTables(state),
      } {
  for (int k = 0; k < kPairContexts; ++k) {
    position_[k] = pairs_[k].slots.findSlot(0) + 1;
    entries_[k] = pairs_[k].map.entries();
  }
  for (int j = 0; j < kByteContexts; ++j) {
    row_[j] = bytes_[j].rows;
    position_[kPairContexts + j] = bytes_[j].rows;
    entries_[kPairContexts + j] = bytes_[j].map.entries();
  }
  for (int k = 0; k < kContexts; ++k) selectedValue_[k] = entries_[k][0];
}

void SparseModel::setContexts() {
  // The eight bytes back, read once: the stores into the tables below may
  // alias the coding state, which would then be read again for each context.
  std::array<std::uint32_t, 9> back{};
  for (int d = 1; d <= 8; ++d) back[d] = state_.back(d);
  const auto lastByte = static_cast<std::uint8_t>(back[1]);
  // Unrolled, so that the distances and the bytes back are constants and registers.
#pragma GCC unroll 8
  for (int i = 0; i < kPairContexts; ++i) {
    const std::uint32_t h = contextHash(static_cast<std::uint32_t>(i + 1), back[kPairs[i].nearer], back[kPairs[i].farther]);
    contexts_[i] = h;
    pairs_[i].run.setContext(h, lastByte);
    pairs_[i].slots.prefetch(HashedHistoryContext::nibbleKey(h, 1));  // the first nibble's slot
  }
#pragma GCC unroll 8
  for (int j = 0; j < kByteContexts; ++j) {
    const std::uint32_t c = back[j + 1];
    contexts_[kPairContexts + j] = c;
    bytes_[j].run.setContext(c, lastByte);
    row_[j] = DirectHistoryContext::rowOf(bytes_[j].rows, kRowTableBytes, c);
    DirectHistoryContext::prefetchRow(row_[j]);
  }
}

void SparseModel::run(WeightMixer& mixer) {
  if (state_.bitPosition == 0) startByte();
  addInputs(mixer);
}

void SparseModel::startByte() { setContexts(); }

KORVANTH_ALWAYS_INLINE std::uint8_t* SparseModel::moveState(int k, const BitView& bits, RandomCursor& random) {
  std::uint8_t* const position = position_[k];
  const int state = *position;
  entries_[k][state] = selectedValue_[k];
  *position = static_cast<std::uint8_t>(nextState(state, bits.lastBit, random));
  return position;
}

KORVANTH_ALWAYS_INLINE void SparseModel::selectEntry(std::int16_t* in, int k, const std::uint8_t* position,
                                                     const std::uint16_t* entries) {
  const int state = *position;
  const int p = entries[state];
  selectedValue_[k] = static_cast<std::uint16_t>(p);
  if (const int run = runCarriedBy(k); run >= 0) {
    writeHistoryInputsWideThen(in + historyInput(k), state, p, runLanes_.value(run));
  } else {
    writeHistoryInputsWide(in + historyInput(k), state, p);
  }
}

template <NibblePhase Phase>
KORVANTH_ALWAYS_INLINE void SparseModel::stepHistories(std::int16_t* in, const BitView& bits, RandomCursor& random) {
  // Each map learns the last bit in the entry its previous step chose, all
  // at once on the entries' values kept beside them, which nothing else
  // changes meanwhile. That entry is the one of the state still at the
  // context's position, which its move reads anyway: the taught value goes
  // back there, and the moves draw in context order.
  kernels::teachEntries(selectedValue_.data(), kContexts, bits.lastBit);
  // Each context's coming state is known as soon as its move is done, so
  // each context moves, finds its coming state and selects in one go: its
  // position and map stay in registers. The moves still draw in context
  // order, and no context's tables are another's. A pair's coming state lies
  // in its nibble's slot, searched at a nibble's first bit; a single byte's
  // in its row. The inputs go in context order, as each store's last lanes
  // reach into the next context's.
  const int step = Phase == NibblePhase::kNibbleStart ? 0 : HashedHistoryContext::withinNibbleStep(bits);
#pragma GCC unroll 16
  for (int k = 0; k < kContexts; ++k) {
    std::uint16_t* const entries = entries_[k];
    std::uint8_t* const position = moveState(k, bits, random);
    std::uint8_t* next = nullptr;
    if (k >= kPairContexts) {
      next = row_[k - kPairContexts] + bits.partialByte;
    } else if constexpr (Phase == NibblePhase::kNibbleStart) {
      next = pairs_[k].slots.findSlot(nibbleKey(k, bits.partialByte)) + 1;
    } else {
      next = position + step;
    }
    position_[k] = next;
    selectEntry(in, k, next, entries);
  }
  // One bit before the second nibble its slot is one of two: load both.
  if constexpr (Phase == NibblePhase::kBeforeSecondNibble) {
    for (int k = 0; k < kPairContexts; ++k) {
      HashedHistoryContext::prefetchSecondNibble(pairs_[k].slots, contexts_[static_cast<std::size_t>(k)],
                                                 bits.partialByte);
    }
  }
  // The run input no history store carries; no store reaches it either.
  in[runInput(0)] = runLanes_.value(0);
}

void SparseModel::addInputs(WeightMixer& mixer) {
  const BitView bits(state_);
  std::int16_t* in = mixer.appendInputs(kInputs);
  KORVANTH_ASSERT(mixer.inputCount() + kInputOverrun <= mixer.inputCapacity());  // room for the last step's overrun
  RandomCursor random(state_.random);
  if (bits.bitPosition == 0) {
    for (int k = 0; k < kPairContexts; ++k) runLanes_.take(k, pairs_[k].run);
    for (int j = 0; j < kByteContexts; ++j) runLanes_.take(kPairContexts + j, bytes_[j].run);
  }
  runLanes_.compute(bits);
  withNibblePhase(bits.bitPosition, [&](auto phase) KORVANTH_INLINE_LAMBDA { stepHistories<phase()>(in, bits, random); });
}

}  // namespace korvanth
