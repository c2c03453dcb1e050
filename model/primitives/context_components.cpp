#include "model/primitives/context_components.h"

#include <array>

namespace korvanth {

const std::array<HistoryInputShape, 256> kHistoryInputShapes = [] {
  std::array<HistoryInputShape, 256> shapes{};
  for (std::size_t s = 0; s < shapes.size(); ++s) {
    const bool noOnes = kHistoryStates[s].oneCount == 0;
    const bool noZeros = kHistoryStates[s].zeroCount == 0;
    shapes[s] = {static_cast<std::int8_t>(noOnes - noZeros), static_cast<std::int8_t>(noOnes),
                 static_cast<std::int8_t>(noZeros), static_cast<std::int8_t>(kLastBitClass[s] == 1),
                 static_cast<std::int8_t>(kLastBitClass[s] == 2)};
  }
  return shapes;
}();

RunContext::RunContext(CodingState& state, std::uint32_t slots)
    : state_(state), table_(state.memory, slots), current_(table_.findSlot(0)) {}

HashedHistoryContext::HashedHistoryContext(CodingState& state, std::uint32_t slots)
    : state_(state), statePosition_(nullptr), table_(state.memory, slots), map_(state.memory) {
  statePosition_ = table_.findSlot(0) + 1;
}

DirectHistoryContext::DirectHistoryContext(CodingState& state, std::uint32_t tableBytes)
    : state_(state),
      tableBytes_(tableBytes),
      table_(state.memory.allocate<std::uint8_t>(tableBytes)),
      map_(state.memory) {}

HashedContext::HashedContext(CodingState& state, std::uint32_t bytes)
    : run(state, bytes / 16), history(state, bytes / 16) {}

DirectContext::DirectContext(CodingState& state, std::uint32_t bytes)
    : run(state, bytes / 512), history(state, bytes / 2) {}

}  // namespace korvanth
