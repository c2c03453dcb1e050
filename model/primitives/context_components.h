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
#include "model/primitives/history_then_kernels.h"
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

// The five inputs and three zeros at in[0..7].
KORVANTH_ALWAYS_INLINE void writeHistoryInputsWide(std::int16_t* in, int state, int p) {
  kernels::historyInputsWide(in, *kHistoryInputPairsOf[static_cast<std::size_t>(state)],
                             kHistoryStHi[static_cast<std::size_t>(static_cast<unsigned>(p) >> 4)]);
}

// The five inputs, `next` (the input after them) and two zeros at in[0..7].
KORVANTH_ALWAYS_INLINE void writeHistoryInputsThen(std::int16_t* in, int state, int p, std::int16_t next) {
  kernels::historyInputsThen(in, *kHistoryInputPairsOf[static_cast<std::size_t>(state)],
                             kHistoryStHi[static_cast<std::size_t>(static_cast<unsigned>(p) >> 4)], next);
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
    if (pending_) resolve();
    // A leading 1, the run's bits before the coming one, then the coming one.
    const int expected = runCode_ >> (7 - bits.bitPosition);
    const int agrees = -static_cast<int>((expected >> 1) == bits.partialByte);
    return ((expected & 1) ? strength_ : -strength_) & agrees;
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
  int runLength() const {
    if (pending_) resolve();
    return runLength_;
  }
  // The run's byte behind a leading 1 and its input's strength, as runValue
  // reads them (kernels::runInputs).
  int runCode() const {
    if (pending_) resolve();
    return runCode_;
  }
  int runStrength() const {
    if (pending_) resolve();
    return strength_;
  }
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
  // Finds the slot set by setContext and keeps what the byte's bits read of it.
  void resolve() const {
    current_ = table_.findSlot(pendingHash_);
    pending_ = false;
    runLength_ = current_[1];
    runCode_ = current_[2] + kLeadingOne;
    strength_ = kLogTable[static_cast<std::size_t>(runLength_ + 1)] * kStrengthScale;
  }

  CodingState& state_;
  mutable SlotTable<3> table_;
  mutable std::uint8_t* current_;
  mutable bool pending_ = false;
  mutable int runLength_ = 0;
  mutable int runCode_ = kLeadingOne;
  mutable int strength_ = 0;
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
    withNibblePhase(bits.bitPosition, [&](auto phase) { s = stepStateAt<phase()>(bits, random); });
    return s;
  }
  // The same for a bit of the given phase.
  template <NibblePhase Phase>
  KORVANTH_ALWAYS_INLINE int stepStateAt(const BitView& bits, RandomCursor& random) {
    int previous = 0;
    return stepStateAt<Phase>(bits, random, previous);
  }
  // The same, also giving the state the bit was coded in.
  template <NibblePhase Phase>
  KORVANTH_ALWAYS_INLINE int stepStateAt(const BitView& bits, RandomCursor& random, int& previous) {
    // The position stays in a local: the state's store may alias anything,
    // and the member would be read again after it.
    std::uint8_t* const current = statePosition_;
    previous = *current;
    *current = static_cast<std::uint8_t>(nextState(previous, bits.lastBit, random));
    if constexpr (Phase == NibblePhase::kNibbleStart) {
      statePosition_ = table_.findSlot(nibbleKey(bits.partialByte)) + 1;
      return *statePosition_;
    } else {
      std::uint8_t* const next = current + withinNibbleStep(bits);
      statePosition_ = next;
      // One bit before the second nibble its slot is one of two: load both.
      if constexpr (Phase == NibblePhase::kBeforeSecondNibble) {
        table_.prefetch(nibbleKey(2 * bits.partialByte));
        table_.prefetch(nibbleKey(2 * bits.partialByte + 1));
      }
      return *next;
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
    int s = 0;
    const int p = stepEntryAt<Phase>(bits, random, s);
    writeHistoryInputsWide(in, s, p);
    in += kInputs;
    return s != 0;
  }
  // The same, with `next` (the input after the five) written by the same
  // store; the cursor moves past it.
  template <NibblePhase Phase>
  KORVANTH_ALWAYS_INLINE int predictThenAt(std::int16_t*& in, const BitView& bits, RandomCursor& random,
                                           std::int16_t next) {
    int s = 0;
    const int p = stepEntryAt<Phase>(bits, random, s);
    writeHistoryInputsThen(in, s, p, next);
    in += kInputs + 1;
    return s != 0;
  }

  static constexpr int kInputs = 5;

  // The slot key, in a table of context `context`, of a nibble that starts
  // after the bits `partialByte`.
  static std::uint32_t nibbleKey(std::uint32_t context, int partialByte) {
    return static_cast<std::uint32_t>(partialByte) * 9 ^ context;
  }
  // How far a nibble's state moves within its slot after the bit `bits`
  // describes (not at a nibble's first bit).
  static int withinNibbleStep(const BitView& bits) { return (bits.lastBit + 1) << ((bits.bitPosition & 3) - 1); }

 private:
  std::uint32_t nibbleKey(int partialByte) const { return nibbleKey(contextValue, partialByte); }

  // stepStateAt, then the map's step: sets `state` and returns its entry.
  template <NibblePhase Phase>
  KORVANTH_ALWAYS_INLINE int stepEntryAt(const BitView& bits, RandomCursor& random, int& state) {
    // The map's entry the last step selected is the one of the state the bit
    // was coded in: nothing writes that state between two steps. So the map
    // keeps no selection, which would be stored and read back on every bit.
    int previous = 0;
    state = stepStateAt<Phase>(bits, random, previous);
    return map_.stepFullFrom(previous, state, bits.teachingTarget);
  }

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

  KORVANTH_ALWAYS_INLINE int stepState(const BitView& bits, RandomCursor& random) {
    *current_ = static_cast<std::uint8_t>(nextState(*current_, bits.lastBit, random));
    current_ = row_ + bits.partialByte;
    return *current_;
  }
  int stepState() {
    RandomCursor random(state_.random);
    return stepState(BitView(state_), random);
  }

  int predict(WeightMixer& mixer) {
    return stepIntoMixer<kInputs>(mixer, state_, [&](std::int16_t*& in, const BitView& bits, RandomCursor& random) {
      return predict(in, bits, random);
    });
  }
  KORVANTH_ALWAYS_INLINE int predict(std::int16_t*& in, const BitView& bits, RandomCursor& random) {
    const int s = stepState(bits, random);
    writeHistoryInputsWide(in, s, map_.stepFullToward(s, bits.teachingTarget));
    in += kInputs;
    return s != 0;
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
