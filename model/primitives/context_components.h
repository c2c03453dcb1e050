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

#include <cstdint>

#include "coder/coding_state.h"
#include "model/primitives/logistic.h"
#include "model/primitives/probability_map.h"
#include "model/primitives/slot_table.h"
#include "model/primitives/weight_mixer.h"

namespace korvanth {

// Adds the five inputs that describe a bit-history state s whose map entry is p.
void addHistoryInputs(WeightMixer& mixer, int state, int p);

class RunContext {
 public:
  // A table of `slots` 3-byte run slots: check, run length, predicted byte.
  RunContext(CodingState& state, std::uint32_t slots);

  // Byte boundaries only: extends or restarts the current run with the last
  // byte, then looks up the run for context h.
  void setContext(std::uint32_t h);

  // +-8 * LogTable[length + 1] toward the run's next bit while the run's byte
  // agrees with the bits coded so far; else 0.
  int runValue() const {
    const int length = current_[1];
    const int byte = current_[2];
    if (((byte + 256) >> (8 - state_.bitPosition)) != state_.partialByte) return 0;
    const int v = kLogTable[length + 1] * 8;
    return ((byte >> (7 - state_.bitPosition)) & 1) ? v : -v;
  }

  // Adds the run input; returns whether the run length is non-zero.
  int predict(WeightMixer& mixer) {
    mixer.add(runValue());
    return current_[1] != 0;
  }
  int runLength() const { return current_[1]; }

 private:
  CodingState& state_;
  SlotTable<3> table_;
  std::uint8_t* current_;
};

class HashedHistoryContext {
 public:
  // `slots` history slots of 16 bytes: check, then the 15 states of a nibble.
  HashedHistoryContext(CodingState& state, std::uint32_t slots);

  // The owner's context; read at every nibble boundary.
  std::uint32_t contextValue = 0;

  // Learns the last bit and moves to the state of the coming bit.
  int stepState() {
    std::uint8_t& current = *statePosition_;
    current = static_cast<std::uint8_t>(state_.nextState(current, state_.lastBit));
    const int inNibble = state_.bitPosition & 3;
    if (inNibble != 0) {
      statePosition_ += (state_.lastBit + 1) << (inNibble - 1);
    } else {
      statePosition_ = table_.findSlot(static_cast<std::uint32_t>(state_.partialByte) * 9 ^ contextValue) + 1;
    }
    return *statePosition_;
  }

  // stepState, then the five history inputs; returns whether the state is non-zero.
  int predict(WeightMixer& mixer) {
    const int s = stepState();
    addHistoryInputs(mixer, s, map_.stepFull(s, state_.lastBit));
    return s != 0;
  }

 private:
  CodingState& state_;
  std::uint8_t* statePosition_;
  SlotTable<16> table_;
  StateProbabilityMap map_;
};

class DirectHistoryContext {
 public:
  // `tableBytes` (a multiple of 256) of states, one row of 256 per context.
  DirectHistoryContext(CodingState& state, std::uint32_t tableBytes);

  void setRow(std::uint32_t h) { rowBase_ = (h << 8) & (tableBytes_ - 256); }

  int stepState() {
    std::uint8_t& current = table_[statePosition_];
    current = static_cast<std::uint8_t>(state_.nextState(current, state_.lastBit));
    statePosition_ = rowBase_ + static_cast<std::uint32_t>(state_.partialByte);
    return table_[statePosition_];
  }

  int predict(WeightMixer& mixer) {
    const int s = stepState();
    addHistoryInputs(mixer, s, map_.stepFull(s, state_.lastBit));
    return s != 0;
  }

 private:
  CodingState& state_;
  std::uint32_t rowBase_ = 0;
  std::uint32_t statePosition_ = 0;
  std::uint32_t tableBytes_;
  std::uint8_t* table_;
  StateProbabilityMap map_;
};

class HashedContext {
 public:
  // `bytes` split as bytes/16 run slots and bytes/16 history slots.
  HashedContext(CodingState& state, std::uint32_t bytes);

  void setContext(std::uint32_t h) {
    run.setContext(h);
    history.contextValue = h;
  }
  // The run input, then the five history inputs; returns whether the state is non-zero.
  int predict(WeightMixer& mixer) {
    mixer.add(run.runValue());
    return history.predict(mixer);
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
  // The five history inputs, then the run input; returns whether the run length is non-zero.
  int predict(WeightMixer& mixer) {
    history.predict(mixer);
    return run.predict(mixer);
  }

  RunContext run;
  DirectHistoryContext history;
};

}  // namespace korvanth
