// Predicts binary data whose structure shows in bytes at fixed distances:
// eight hashed contexts of byte pairs taken with gaps, and eight direct
// contexts, one per single earlier byte at distances 1 to 8. 96 inputs.
#pragma once

#include <array>
#include <cstdint>

#include "model/primitives/coding_state.h"
#include "model/primitives/context_components.h"
#include "model/primitives/probability_map.h"
#include "model/primitives/slot_table.h"
#include "model/primitives/weight_mixer.h"

namespace korvanth {

class SparseModel {
 public:
  static constexpr int kPairContexts = 8;
  static constexpr int kByteContexts = 8;
  static constexpr int kContexts = kPairContexts + kByteContexts;
  static constexpr int kInputs = 6 * kContexts;

  explicit SparseModel(CodingState& state);

  // At byte boundaries sets the sixteen contexts; adds this bit's inputs.
  void run(WeightMixer& mixer);

  // The two halves of run, for an owner that starts every model's byte
  // before any model predicts (their table slots then load meanwhile):
  // startByte at byte boundaries only, then addInputs on every bit.
  void startByte();
  void addInputs(WeightMixer& mixer);

  // The context last given to slot 0..15 (pairs first, then the single bytes).
  std::uint32_t context(int slot) const { return contexts_[slot]; }

 private:
  // A pair context's tables: its run, its bit histories in hashed nibble
  // slots (check, then the 15 states of a nibble), their state map.
  struct PairTables {
    PairTables(CodingState& state, std::uint32_t bytes);
    RunContext run;
    SlotTable<16> slots;
    StateProbabilityMap map;
  };
  // A single byte's tables: its run, one row of 256 states per byte value,
  // their state map.
  struct ByteTables {
    explicit ByteTables(CodingState& state);
    RunContext run;
    std::uint8_t* rows;
    StateProbabilityMap map;
  };

  void setContexts();
  // The sixteen history steps of a bit: the maps taught at once, then context
  // by context.
  template <NibblePhase Phase>
  void stepHistories(std::int16_t* in, const BitView& bits, RandomCursor& random);
  // Context k's part of a step: stores the taught value at the entry of the
  // state at its position and moves that state (returns the position) ...
  std::uint8_t* moveState(int k, const BitView& bits, RandomCursor& random);
  // ... and, with its coming state at `position`, selects its map's entry and
  // writes its history inputs.
  void selectEntry(std::int16_t* in, int k, const std::uint8_t* position, const std::uint16_t* entries);

  // The slot key of pair context k's nibble that starts after the bits `partialByte`.
  std::uint32_t nibbleKey(int k, int partialByte) const {
    return HashedHistoryContext::nibbleKey(contexts_[static_cast<std::size_t>(k)], partialByte);
  }

  CodingState& state_;
  std::array<PairTables, kPairContexts> pairs_;
  std::array<ByteTables, kByteContexts> bytes_;
  RunLanes<runLanesFor(kContexts)> runLanes_;  // pair contexts, then byte contexts
  // What each history step of a bit reads and moves, side by side for the
  // sixteen contexts (pairs, then single bytes), so that each stage of the
  // step runs over all of them.
  std::array<std::uint8_t*, kContexts> position_;   // the state the coming bit is coded in
  alignas(16) std::array<std::uint16_t, kContexts> selectedValue_;  // the value of the map entry the next step teaches
  std::array<std::uint16_t*, kContexts> entries_;   // each context's map
  std::array<std::uint8_t*, kByteContexts> row_;    // each single byte's row for the current byte
  std::array<std::uint32_t, kContexts> contexts_{};
};

}  // namespace korvanth
