#include "model/sparse_model.h"

#include "model/primitives/context_hash.h"

namespace korvanth {

namespace {

// A direct context with 256 run slots and one 256-state row per byte value;
// fixed, whatever the memory level.
constexpr std::uint32_t kByteContextBytes = 131072;

// The two distances of each pair context.
struct BytePair {
  int nearer;
  int farther;
};
constexpr std::array<BytePair, SparseModel::kPairContexts> kPairs = {
    {{1, 3}, {1, 4}, {1, 5}, {1, 6}, {2, 3}, {2, 4}, {3, 6}, {4, 8}}};

}  // namespace

SparseModel::SparseModel(CodingState& state)
    : state_(state),
      pairContexts_{
          HashedContext(state, static_cast<std::uint32_t>(state.memoryUnit) / 4),
          HashedContext(state, static_cast<std::uint32_t>(state.memoryUnit) / 4),
          HashedContext(state, static_cast<std::uint32_t>(state.memoryUnit) / 4),
          HashedContext(state, static_cast<std::uint32_t>(state.memoryUnit) / 4),
          HashedContext(state, static_cast<std::uint32_t>(state.memoryUnit) / 4),
          HashedContext(state, static_cast<std::uint32_t>(state.memoryUnit) / 4),
          HashedContext(state, static_cast<std::uint32_t>(state.memoryUnit) / 4),
          HashedContext(state, static_cast<std::uint32_t>(state.memoryUnit) / 4),
      },
      byteContexts_{
          DirectContext(state, kByteContextBytes), DirectContext(state, kByteContextBytes),
          DirectContext(state, kByteContextBytes), DirectContext(state, kByteContextBytes),
          DirectContext(state, kByteContextBytes), DirectContext(state, kByteContextBytes),
          DirectContext(state, kByteContextBytes), DirectContext(state, kByteContextBytes),
      } {}

void SparseModel::setContexts() {
  const CodingState& s = state_;
  for (int i = 0; i < kPairContexts; ++i) {
    contexts_[i] = contextHash(static_cast<std::uint32_t>(i + 1), s.back(kPairs[i].nearer), s.back(kPairs[i].farther));
    pairContexts_[i].setContext(contexts_[i]);
  }
  for (int i = 0; i < kByteContexts; ++i) {
    contexts_[kPairContexts + i] = s.back(i + 1);
    byteContexts_[i].setContext(contexts_[kPairContexts + i]);
  }
}

void SparseModel::run(WeightMixer& mixer) {
  if (state_.bitPosition == 0) startByte();
  addInputs(mixer);
}

void SparseModel::startByte() { setContexts(); }

void SparseModel::addInputs(WeightMixer& mixer) {
  const BitView bits(state_);
  std::int16_t* in = mixer.appendInputs(kInputs);
  KORVANTH_ASSERT(mixer.inputCount() + kInputOverrun <= mixer.inputCapacity());  // room for the last step's overrun
  RandomCursor random(state_.random);
  if (bits.bitPosition == 0) {
    for (int i = 0; i < kPairContexts; ++i) runLanes_.take(i, pairContexts_[i].run);
    for (int i = 0; i < kByteContexts; ++i) runLanes_.take(kPairContexts + i, byteContexts_[i].run);
  }
  runLanes_.compute(bits);
  withNibblePhase(bits.bitPosition, [&](auto phase) {
    for (int i = 0; i < kPairContexts; ++i) pairContexts_[i].predictAt<phase()>(in, bits, random, runLanes_.value(i));
    for (int i = 0; i < kByteContexts; ++i) {
      byteContexts_[i].predictAt<phase()>(in, bits, random, runLanes_.value(kPairContexts + i));
    }
  });
}

}  // namespace korvanth
