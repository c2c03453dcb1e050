#include "model/primitives/context_components.h"

#include <array>

namespace korvanth {

namespace {

// Per state: does it stand for zeros only, ones only, and which bit entered it.
struct StateShape {
  bool noOnes;
  bool noZeros;
  std::uint8_t lastBitClass;
};

const std::array<StateShape, 256> kStateShapes = [] {
  std::array<StateShape, 256> shapes{};
  for (int s = 0; s < 256; ++s) {
    shapes[s] = {kHistoryStates[s].oneCount == 0, kHistoryStates[s].zeroCount == 0, kLastBitClass[s]};
  }
  return shapes;
}();

}  // namespace

void addHistoryInputs(WeightMixer& mixer, int state, int p) {
  const int st = logit(p >> 4) >> 2;
  const int hi = p >> 8;
  const StateShape& shape = kStateShapes[state];
  mixer.add(st);
  mixer.add(2 * hi - 255);
  mixer.add((shape.noOnes ? st : 0) - (shape.noZeros ? st : 0));
  mixer.add((shape.noOnes ? 255 - hi : 0) - (shape.noZeros ? hi : 0));
  mixer.add((shape.lastBitClass == 1 ? hi : 0) - (shape.lastBitClass == 2 ? 255 - hi : 0));
}

RunContext::RunContext(CodingState& state, std::uint32_t slots)
    : state_(state), table_(state.memory, slots), current_(table_.findSlot(0)) {}

void RunContext::setContext(std::uint32_t h) {
  const std::uint8_t lastByte = state_.back(1);
  if (current_[1] == 0 || current_[2] != lastByte) {
    current_[1] = 1;
    current_[2] = lastByte;
  } else if (current_[1] < 255) {
    ++current_[1];
  }
  current_ = table_.findSlot(h);
}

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
