// A coding state without the model set. Tests push bits into it exactly as the
// per-bit step does and then run one component on the resulting state.
#pragma once

#include <cstdint>

#include "model/primitives/coding_state.h"
#include "model/primitives/table_memory.h"

namespace korvanth::testing {

struct BitFeeder {
  explicit BitFeeder(const FormatRules& formatRules = {}) : rules(formatRules) {}

  FormatRules rules;
  TableMemory memory;
  std::uint8_t* history = memory.allocate<std::uint8_t>(rules.historySize);
  CodingState state{memory, history, memoryUnitForLevel(0), rules};

  // Records `bit` as just coded and advances the byte state and history.
  void pushBit(int bit) {
    state.recordBit(bit);
  }
};

}  // namespace korvanth::testing
