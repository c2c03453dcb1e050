// Adaptive maps from a small context to a 16-bit probability of a 1. Each step
// first teaches the entry chosen by the previous step with the bit just coded,
// then chooses the entry for the coming bit.
#pragma once

#include <cstdint>

#include "model/primitives/assertions.h"
#include "model/primitives/history_state.h"
#include "model/primitives/logistic.h"
#include "model/primitives/table_memory.h"

namespace korvanth {

class WeightMixer;

// Bit-history state -> probability, fixed rate 1/256.
class StateProbabilityMap {
 public:
  static constexpr int kStates = 256;

  explicit StateProbabilityMap(TableMemory& memory);

  // Teaches the previous entry with `bit`, selects `state`, returns its 16-bit entry.
  int stepFull(int state, int bit) { return stepFullToward(state, teachingTarget(bit)); }
  // What an entry moves toward on `bit`, rounding included: the same for all
  // the maps of a bit, so the steps of a bit form it once.
  static constexpr int teachingTarget(int bit) { return (bit << 16) + 128; }
  // stepFull with the bit's teachingTarget.
  int stepFullToward(int state, int target) {
    teach(*selected_, target);
    KORVANTH_ASSERT(state >= 0 && state < kStates);
    selected_ = entries_ + state;
    return *selected_;
  }
  // The same, as a 12-bit probability.
  int step(int state, int bit) { return stepFull(state, bit) >> 4; }
  // stepFullToward for an owner that knows the state its last step selected
  // (`taught`, e.g. the state its bit was just coded in): teaches that
  // state's entry and returns the entry of `state`, keeping no selection, so
  // that a step neither reads nor writes a selection pointer. A map is
  // stepped either only this way or only by stepFull/stepFullToward.
  int stepFullFrom(int taught, int state, int target) {
    KORVANTH_ASSERT(taught >= 0 && taught < kStates && state >= 0 && state < kStates);
    teach(entries_[taught], target);
    return entries_[state];
  }

  int entry(int state) const { return entries_[state]; }
  // The 256 entries themselves, for an owner that steps several maps side
  // by side and keeps their selected entries itself (the same arithmetic as
  // stepFullToward, the entries in place of this map's own selection).
  std::uint16_t* entries() { return entries_; }

 private:
  // Moves an entry 1/256 of the way toward `target`.
  static void teach(std::uint16_t& entry, int target) {
    int p = entry;
    p += (target - p) >> 8;
    entry = static_cast<std::uint16_t>(p);
  }

  std::uint16_t* entries_;
  std::uint16_t* selected_;  // the entry the next step teaches
};

// A large map indexed by owner-chosen block plus the partial byte, taught at
// a rate the owner gives on every step.
class DirectProbabilityMap {
 public:
  // `bytes` of storage: bytes / 2 entries, all 1/2 at start.
  DirectProbabilityMap(TableMemory& memory, int bytes);

  int size() const { return size_; }
  // Start of the block of 256 entries used for the coming byte.
  void setBase(int base) { base_ = base; }

  // Teaches the current entry with `bit` at shift `rate`, selects
  // base + partialByte, returns logit of its 12-bit probability.
  int step(int bit, int partialByte, int rate) {
    int p = entries_[current_];
    p += ((bit << 16) - p + (1 << (rate - 1))) >> rate;
    entries_[current_] = static_cast<std::uint16_t>(p);
    KORVANTH_ASSERT(rate >= 1 && partialByte >= 0 && partialByte < 256 && base_ + partialByte < size_);
    current_ = base_ + partialByte;
    return logit(entries_[current_] >> 4);
  }

  int entry(int index) const { return entries_[index]; }

 private:
  std::int32_t size_;
  std::uint16_t* entries_;
  std::int32_t base_ = 0;
  std::int32_t current_ = 0;
};

}  // namespace korvanth
