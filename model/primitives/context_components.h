// Reusable context components. The owner gives each a 32-bit context at byte
// boundaries; on every bit the component learns the bit just coded and adds
// its opinion about the next bit to the mixer.
//
//   RunContext            the last byte seen in the context and its run length
//   HashedHistoryContext  bit histories in hashed nibble slots
//   DirectHistoryContext  bit histories in one 256-state row per context
//   HashedContext         run + hashed histories (6 inputs)
//   DirectContext         run + direct histories (6 inputs)
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

#include "model/primitives/platform.h"
#include "model/primitives/coding_state.h"
#include "model/primitives/context_kernels.h"
#include "model/primitives/logistic.h"
#include "model/primitives/mixer_kernels.h"
#include "model/primitives/probability_map.h"
#include "model/primitives/slot_table.h"
#include "model/primitives/weight_mixer.h"

namespace korvanth {

// Shape class of each state: 4 kinds of bits seen x 3 kinds of entering bit.
inline constexpr int kHistoryInputClasses = 12;
extern const std::array<std::uint8_t, 256> kHistoryInputClass;
extern const std::array<kernels::HistoryInputForm, kHistoryInputClasses> kHistoryInputForms;
// Each state's form in pairs (kernels::HistoryInputPairs), so that a step
// reaches it in one load.
extern const std::array<const kernels::HistoryInputPairs*, 256> kHistoryInputPairsOf;
// st and hi of each 12-bit probability q = p >> 4, packed (kernels::packStHi):
// st = logit(q) >> 2, hi = q >> 4 (= p >> 8).
extern const std::array<std::int32_t, 4096> kHistoryStHi;

// Writes the five inputs that describe a bit-history state s whose map entry
// is p to in[0..4]:
//   st, 2*hi - 255, st or -st for states that saw only zeros or only ones,
//   255 - hi or -hi likewise, hi or hi - 255 after a bit that entered the state
//   only by 0 or only by 1 (st = logit(p >> 4) >> 2, hi = p >> 8).
// The state's shape selects the linear form (see kernels::HistoryInputForm).
inline void writeHistoryInputs(std::int16_t* in, int state, int p) {
  const int st = logit(p >> 4) >> 2;
  const int hi = p >> 8;
  kernels::historyInputs(in, kHistoryInputForms[kHistoryInputClass[static_cast<std::size_t>(state)]], st, hi);
}

// The component steps write each state's inputs as one 8-lane store: the five
// inputs, then zeros in up to this many lanes past them, which the inputs
// after them overwrite (or the mixer's padding keeps). Their owners keep this
// much room after the last input in the mixer.
inline constexpr int kInputOverrun = 3;

// st and hi of map entry p (0..65535). Shifted in 64 bits: when the entry is
// also stored as 16 bits, GCC forms a 32-bit shift of it with a shift pair.
KORVANTH_ALWAYS_INLINE std::int32_t historyStHiOf(int p) {
  return kHistoryStHi[static_cast<std::size_t>(p) >> 4];
}

// The five inputs and three zeros at in[0..7].
KORVANTH_ALWAYS_INLINE void writeHistoryInputsWide(std::int16_t* in, int state, int p) {
  kernels::historyInputsWide(in, *kHistoryInputPairsOf[static_cast<std::size_t>(state)], historyStHiOf(p));
}

// The same with `next` at in[5] (kernels::historyInputsWideThen).
KORVANTH_ALWAYS_INLINE void writeHistoryInputsWideThen(std::int16_t* in, int state, int p, std::int16_t next) {
  kernels::historyInputsWideThen(in, *kHistoryInputPairsOf[static_cast<std::size_t>(state)], historyStHiOf(p), next);
}

// The same five inputs, added to the mixer.
inline void addHistoryInputs(WeightMixer& mixer, int state, int p) { writeHistoryInputs(mixer.appendInputs(5), state, p); }

// The bit state a component step reads, taken from the CodingState once per
// model and bit: the steps store single bytes, after which the compiler would
// have to read the shared state again. Models write their inputs through a
// local cursor (std::int16_t*&) for the same reason, and carry the
// generator's draw position in a RandomCursor across their steps of a bit.
struct BitView {
  explicit BitView(const CodingState& s)
      : lastBit(s.lastBit),
        partialByte(s.partialByte),
        bitPosition(s.bitPosition),
        teachingTarget(StateProbabilityMap::teachingTarget(s.lastBit)) {}
  int lastBit;
  int partialByte;
  int bitPosition;
  int teachingTarget;  // the state maps' target for lastBit
};

// Where a bit lies in its byte, as far as a hashed history step cares: the
// first bit of a nibble (bit positions 0 and 4) searches the nibble's slot,
// the last bit before the second nibble (position 3) also starts loading that
// nibble's two candidate slots, and the other bits move within the slot.
// Models run their steps of a bit under the phase as a constant, so that a
// step carries no test of the bit position.
enum class NibblePhase { kWithinNibble, kBeforeSecondNibble, kNibbleStart };

// Calls step(phase) with the phase of `bitPosition` as an
// std::integral_constant, so that step can pass it on as a template argument.
template <class Step>
KORVANTH_ALWAYS_INLINE void withNibblePhase(int bitPosition, Step&& step) {
  using enum NibblePhase;
  if ((bitPosition & 3) == 0) {
    step(std::integral_constant<NibblePhase, kNibbleStart>{});
  } else if (bitPosition == 3) {
    step(std::integral_constant<NibblePhase, kBeforeSecondNibble>{});
  } else {
    step(std::integral_constant<NibblePhase, kWithinNibble>{});
  }
}

// A history context's move on one bit: the state the bit was coded in, which
// the map learns the bit for, and the state of the coming bit. The map's
// entry is found from the state left rather than kept as a selection, so a
// step stores and reloads no pointer to it.
struct HistoryMove {
  int left;
  int entered;
};

// A component's step on its own (tests, tools): through a buffer with room
// for the overrun, then into the mixer.
template <int Inputs, class Step>
int stepIntoMixer(WeightMixer& mixer, CodingState& state, Step&& step) {
  alignas(16) std::int16_t local[Inputs + kInputOverrun];
  std::int16_t* in = local;
  int result = 0;
  {
    RandomCursor random(state.random);
    result = step(in, BitView(state), random);
  }
  std::copy_n(local, Inputs, mixer.appendInputs(Inputs));
  return result;
}

class RunContext {
 public:
  // A table of `slots` 3-byte run slots: check, run length, predicted byte.
  RunContext(CodingState& state, std::uint32_t slots);

  // Byte boundaries only: extends or restarts the current run with the last
  // byte, then looks up the run for context h. The search itself waits until
  // the slot is first read, so that the owner's other contexts can start
  // loading their slots meanwhile; nothing else touches this table between.
  void setContext(std::uint32_t h) { setContext(h, state_.back(1)); }
  // The same with the last byte (state().back(1)) from an owner that sets
  // several contexts: the slot's stores may alias the coding state, which
  // each context would then read again.
  void setContext(std::uint32_t h, std::uint8_t lastByte) {
    std::uint8_t* slot = current();
    if (slot[1] == 0 || slot[2] != lastByte) {
      slot[1] = 1;
      slot[2] = lastByte;
    } else if (slot[1] < kMaxLength) {
      ++slot[1];
    }
    pendingHash_ = h;
    pending_ = true;
    table_.prefetch(h);
  }

  static constexpr int kInputs = 1;

  // +-8 * LogTable[length + 1] toward the run's next bit while the run's byte
  // agrees with the bits coded so far; else 0.
  int runValue() const { return runValue(BitView(state_)); }
  int runValue(const BitView& bits) const {
    const std::uint8_t* slot = current();
    // A leading 1, the run's bits before the coming one, then the coming one.
    const int expected = codeOf(slot) >> (7 - bits.bitPosition);
    const int agrees = -static_cast<int>((expected >> 1) == bits.partialByte);
    const int strength = strengthOf(slot);
    return ((expected & 1) ? strength : -strength) & agrees;
  }

  // Adds the run input; returns whether the run length is non-zero.
  int predict(WeightMixer& mixer) {
    mixer.add(runValue());
    return runLength() != 0;
  }
  // The same through a cursor.
  int predict(std::int16_t*& in, const BitView& bits) {
    *in++ = static_cast<std::int16_t>(runValue(bits));
    return runLength() != 0;
  }
  int runLength() const { return current()[1]; }
  // The run's byte behind a leading 1 and its input's strength, as runValue
  // reads them (kernels::runInputs).
  int runCode() const { return codeOf(current()); }
  int runStrength() const { return strengthOf(current()); }
  const CodingState& state() const { return state_; }
  CodingState& state() { return state_; }

 private:
  static constexpr int kMaxLength = 255;
  static constexpr int kStrengthScale = 8;
  static constexpr int kLeadingOne = 256;  // marks where the run's byte starts in runCode_

  std::uint8_t* current() const {
    if (pending_) resolve();
    return current_;
  }
  // Finds the slot set by setContext. Its run length and byte are read from
  // it where needed: nothing changes them until the next setContext, and
  // copies kept beside it would cost every byte three stores.
  void resolve() const {
    current_ = table_.findSlot(pendingHash_);
    pending_ = false;
  }
  static int codeOf(const std::uint8_t* slot) { return slot[2] + kLeadingOne; }
  static int strengthOf(const std::uint8_t* slot) {
    return kLogTable[static_cast<std::size_t>(slot[1] + 1)] * kStrengthScale;
  }
  // A run of length 0 (a fresh slot, as before the first context) has no say.
  static_assert(kLogTable[1] == 0);

  CodingState& state_;
  mutable SlotTable<3> table_;
  mutable std::uint8_t* current_;
  mutable bool pending_ = false;
  std::uint32_t pendingHash_ = 0;
};

// The run inputs of a model's run contexts, computed for all of them at once
// on every bit. A run's code and strength change only when its context is
// set, which its owner does at the first bit of a byte just before the
// byte's steps; the owner hands them over there (take), so that each bit
// computes every run input in one kernel call instead of context by context.
inline constexpr int runLanesFor(int runs) { return (runs + 7) & ~7; }

template <int Lanes>
class RunLanes {
  static_assert(Lanes % 8 == 0, "the kernel steps 8 lanes at a time");

 public:
  RunLanes() {
    code_.fill(kNoRunCode);
    strength_.fill(0);
    values_.fill(0);
  }

  // The first bit of a byte: lane `lane` follows `run` from now on.
  void take(int lane, const RunContext& run) {
    code_[static_cast<std::size_t>(lane)] = static_cast<std::int16_t>(run.runCode());
    strength_[static_cast<std::size_t>(lane)] = static_cast<std::int16_t>(run.runStrength());
  }
  // Every bit: each lane's run input, as RunContext::runValue(bits) gives it.
  KORVANTH_ALWAYS_INLINE void compute(const BitView& bits) {
    kernels::runInputs(values_.data(), code_.data(), strength_.data(), Lanes, 7 - bits.bitPosition, bits.partialByte);
  }
  std::int16_t value(int lane) const { return values_[static_cast<std::size_t>(lane)]; }
  // All lanes' inputs, for an owner that copies neighbouring lanes at once.
  const std::int16_t* values() const { return values_.data(); }

 private:
  static constexpr std::int16_t kNoRunCode = 256;  // a run context's code before its first byte

  alignas(16) std::array<std::int16_t, Lanes> code_;
  alignas(16) std::array<std::int16_t, Lanes> strength_;
  alignas(16) std::array<std::int16_t, Lanes> values_;
};

class HashedHistoryContext {
 public:
  // `slots` history slots of 16 bytes: check, then the 15 states of a nibble.
  HashedHistoryContext(CodingState& state, std::uint32_t slots);

  // The owner's context; read at every nibble boundary.
  std::uint32_t contextValue = 0;

  // Sets contextValue at a byte boundary and starts loading the slot of the
  // byte's first nibble.
  void setContext(std::uint32_t h) {
    contextValue = h;
    table_.prefetch(nibbleKey(1));
  }

  // Learns the last bit and moves to the state of the coming bit, without
  // the map: for owners that only follow the states. An owner that predicts
  // steps through predict on every bit.
  int stepState() {
    RandomCursor random(state_.random);
    return stepState(BitView(state_), random);
  }
  KORVANTH_ALWAYS_INLINE int stepState(const BitView& bits, RandomCursor& random) {
    int s = 0;
    withNibblePhase(bits.bitPosition, [&](auto phase) { s = stepStateAt<phase()>(bits, random).entered; });
    return s;
  }
  // The same for a bit of the given phase.
  template <NibblePhase Phase>
  KORVANTH_ALWAYS_INLINE HistoryMove stepStateAt(const BitView& bits, RandomCursor& random) {
    // The position stays in a local: the state's store may alias anything,
    // and the member would be read again after it.
    std::uint8_t* const current = statePosition_;
    const int left = *current;
    *current = static_cast<std::uint8_t>(nextState(left, bits.lastBit, random));
    if constexpr (Phase == NibblePhase::kNibbleStart) {
      statePosition_ = table_.findSlot(nibbleKey(bits.partialByte)) + 1;
      return {left, *statePosition_};
    } else {
      std::uint8_t* const next = current + withinNibbleStep(bits);
      statePosition_ = next;
      // One bit before the second nibble its slot is one of two: load both.
      if constexpr (Phase == NibblePhase::kBeforeSecondNibble) {
        prefetchSecondNibble(table_, contextValue, bits.partialByte);
      }
      return {left, *next};
    }
  }

  // stepState, then the five history inputs; returns whether the state is non-zero.
  int predict(WeightMixer& mixer) {
    return stepIntoMixer<kInputs>(mixer, state_, [&](std::int16_t*& in, const BitView& bits, RandomCursor& random) {
      return predict(in, bits, random);
    });
  }
  KORVANTH_ALWAYS_INLINE int predict(std::int16_t*& in, const BitView& bits, RandomCursor& random) {
    int known = 0;
    withNibblePhase(bits.bitPosition, [&](auto phase) { known = predictAt<phase()>(in, bits, random); });
    return known;
  }
  template <NibblePhase Phase>
  KORVANTH_ALWAYS_INLINE int predictAt(std::int16_t*& in, const BitView& bits, RandomCursor& random) {
    const HistoryMove move = stepStateAt<Phase>(bits, random);
    writeHistoryInputsWide(in, move.entered, map_.stepFullFrom(move.left, move.entered, bits.teachingTarget));
    in += kInputs;
    return move.entered != 0;
  }
  // The same, with `next` (the input after the five) written by the same
  // store; the cursor moves past it.
  template <NibblePhase Phase>
  KORVANTH_ALWAYS_INLINE int predictThenAt(std::int16_t*& in, const BitView& bits, RandomCursor& random,
                                           std::int16_t next) {
    const HistoryMove move = stepStateAt<Phase>(bits, random);
    writeHistoryInputsWideThen(in, move.entered, map_.stepFullFrom(move.left, move.entered, bits.teachingTarget),
                               next);
    in += kInputs + 1;
    return move.entered != 0;
  }

  static constexpr int kInputs = 5;

  // The slot key, in a table of context `context`, of a nibble that starts
  // after the bits `partialByte`.
  static std::uint32_t nibbleKey(std::uint32_t context, int partialByte) {
    return static_cast<std::uint32_t>(partialByte) * 9 ^ context;
  }
  // Starts loading both slots that the second nibble of context `context`
  // may take after the first nibble's bits `partialByte`. The two keys differ
  // by a value common to all contexts.
  KORVANTH_ALWAYS_INLINE static void prefetchSecondNibble(const SlotTable<16>& table, std::uint32_t context,
                                                          int partialByte) {
    table.prefetchEither(nibbleKey(context, 2 * partialByte),
                         nibbleKey(0, 2 * partialByte) ^ nibbleKey(0, 2 * partialByte + 1));
  }
  // How far a nibble's state moves within its slot after the bit `bits`
  // describes (not at a nibble's first bit).
  static int withinNibbleStep(const BitView& bits) { return (bits.lastBit + 1) << ((bits.bitPosition & 3) - 1); }

 private:
  std::uint32_t nibbleKey(int partialByte) const { return nibbleKey(contextValue, partialByte); }

  CodingState& state_;
  std::uint8_t* statePosition_;
  SlotTable<16> table_;
  StateProbabilityMap map_;
};

class DirectHistoryContext {
 public:
  // `tableBytes` (a multiple of 256) of states, one row of 256 per context.
  DirectHistoryContext(CodingState& state, std::uint32_t tableBytes);

  // Byte boundaries: the row of context h, which the byte's eight bits read
  // from; its four cache lines start loading now.
  void setRow(std::uint32_t h) {
    row_ = rowOf(table_, tableBytes_, h);
    prefetchRow(row_);
  }

  // The row of context h in a table of `tableBytes` states, and the start of
  // loading its four cache lines.
  static std::uint8_t* rowOf(std::uint8_t* table, std::uint32_t tableBytes, std::uint32_t h) {
    return table + ((h << 8) & (tableBytes - kRowBytes));
  }
  KORVANTH_ALWAYS_INLINE static void prefetchRow(const std::uint8_t* row) {
    for (std::uint32_t line = 0; line < kRowBytes; line += kCacheLine) prefetchRead(row + line);
  }

  KORVANTH_ALWAYS_INLINE HistoryMove move(const BitView& bits, RandomCursor& random) {
    std::uint8_t* const current = current_;
    const int left = *current;
    *current = static_cast<std::uint8_t>(nextState(left, bits.lastBit, random));
    current_ = row_ + bits.partialByte;
    return {left, *current_};
  }
  int stepState() {
    RandomCursor random(state_.random);
    return move(BitView(state_), random).entered;
  }

  int predict(WeightMixer& mixer) {
    return stepIntoMixer<kInputs>(mixer, state_, [&](std::int16_t*& in, const BitView& bits, RandomCursor& random) {
      return predict(in, bits, random);
    });
  }
  KORVANTH_ALWAYS_INLINE int predict(std::int16_t*& in, const BitView& bits, RandomCursor& random) {
    const HistoryMove m = move(bits, random);
    writeHistoryInputsWide(in, m.entered, map_.stepFullFrom(m.left, m.entered, bits.teachingTarget));
    in += kInputs;
    return m.entered != 0;
  }

  static constexpr int kInputs = 5;

 private:
  static constexpr std::uint32_t kRowBytes = 256;
  static constexpr std::uint32_t kCacheLine = 64;

  CodingState& state_;
  std::uint32_t tableBytes_;
  std::uint8_t* table_;
  std::uint8_t* row_;      // the row of the current byte's context
  std::uint8_t* current_;  // the state the coming bit is coded in
  StateProbabilityMap map_;
};

class HashedContext {
 public:
  // `bytes` split as bytes/16 run slots and bytes/16 history slots.
  HashedContext(CodingState& state, std::uint32_t bytes);

  void setContext(std::uint32_t h) {
    run.setContext(h);
    history.setContext(h);
  }
  // The same with the last byte given (RunContext::setContext).
  void setContext(std::uint32_t h, std::uint8_t lastByte) {
    run.setContext(h, lastByte);
    history.setContext(h);
  }
  static constexpr int kInputs = 6;

  // The run input, then the five history inputs; returns whether the state is non-zero.
  int predict(WeightMixer& mixer) {
    return stepIntoMixer<kInputs>(mixer, run.state(), [&](std::int16_t*& in, const BitView& bits, RandomCursor& random) {
      return predict(in, bits, random);
    });
  }
  KORVANTH_ALWAYS_INLINE int predict(std::int16_t*& in, const BitView& bits, RandomCursor& random) {
    *in++ = static_cast<std::int16_t>(run.runValue(bits));
    return history.predict(in, bits, random);
  }
  // The step of a bit of the given phase, with the run input computed by the
  // owner's RunLanes.
  template <NibblePhase Phase>
  KORVANTH_ALWAYS_INLINE int predictAt(std::int16_t*& in, const BitView& bits, RandomCursor& random,
                                       std::int16_t runInput) {
    *in++ = runInput;
    return history.predictAt<Phase>(in, bits, random);
  }

  RunContext run;
  HashedHistoryContext history;
};

class DirectContext {
 public:
  // `bytes` split as bytes/512 run slots and a bytes/2 state table.
  DirectContext(CodingState& state, std::uint32_t bytes);

  void setContext(std::uint32_t h) {
    run.setContext(h);
    history.setRow(h);
  }
  // The same with the last byte given (RunContext::setContext).
  void setContext(std::uint32_t h, std::uint8_t lastByte) {
    run.setContext(h, lastByte);
    history.setRow(h);
  }
  static constexpr int kInputs = 6;

  // The five history inputs, then the run input; returns whether the run length is non-zero.
  int predict(WeightMixer& mixer) {
    return stepIntoMixer<kInputs>(mixer, run.state(), [&](std::int16_t*& in, const BitView& bits, RandomCursor& random) {
      return predict(in, bits, random);
    });
  }
  KORVANTH_ALWAYS_INLINE int predict(std::int16_t*& in, const BitView& bits, RandomCursor& random) {
    history.predict(in, bits, random);
    return run.predict(in, bits);
  }

  RunContext run;
  DirectHistoryContext history;
};

}  // namespace korvanth
