/*
 * Builds the tables that turn a bit-history state and its map probability into five mixer inputs,
 * and constructs the run and history components. A state leads to a shape class and the class to a
 * linear form, which is then applied to st and hi. Later tables read earlier ones, so their
 * definition order matters.
 */
#include "model/primitives/context_components.h"

#include <array>
#include <bit>

#include "model/primitives/assertions.h"

namespace korvanth {

namespace {

// A state's shape: which kinds of bits it has seen (none, zeros only, ones
// only, both) and which bit entered it (either, only 0, only 1).
constexpr int kBitEntries = 3;
// Zeros only, entered by a 0, gives (2 * 1 + 0) * 3 + 1 = 7; formOf takes it apart again by
// division and remainder.
constexpr int shapeClass(bool noOnes, bool noZeros, int lastBitClass) {
  return (2 * noOnes + noZeros) * kBitEntries + lastBitClass;
}

constexpr std::int16_t kFull = 255;

constexpr kernels::HistoryInputForm formOf(int shape) {
  const int seen = shape / kBitEntries;
  const std::int16_t zerosOnly = seen >> 1;  // no one seen
  const std::int16_t onesOnly = seen & 1;    // no zero seen
  const std::int16_t enteredByZero = shape % kBitEntries == 1;
  const std::int16_t enteredByOne = shape % kBitEntries == 2;
  kernels::HistoryInputForm f{};
  f.perSt[0] = 1;
  f.perHi[1] = 2;
  f.constant[1] = -kFull;
  // A state that has seen no bits sets both flags: st cancels to 0 here and in[3] becomes 255 - 2
  // * hi.
  f.perSt[2] = static_cast<std::int16_t>(zerosOnly - onesOnly);
  f.perHi[3] = static_cast<std::int16_t>(-(zerosOnly + onesOnly));
  f.constant[3] = static_cast<std::int16_t>(kFull * zerosOnly);
  f.perHi[4] = static_cast<std::int16_t>(enteredByZero + enteredByOne);
  f.constant[4] = static_cast<std::int16_t>(-kFull * enteredByOne);
  return f;
}

}  // namespace

const std::array<kernels::HistoryInputForm, kHistoryInputClasses> kHistoryInputForms = [] {
  std::array<kernels::HistoryInputForm, kHistoryInputClasses> forms{};
  for (int c = 0; c < kHistoryInputClasses; ++c) forms[static_cast<std::size_t>(c)] = formOf(c);
  return forms;
}();

const std::array<std::uint8_t, 256> kHistoryInputClass = [] {
  std::array<std::uint8_t, 256> classes{};
  for (std::size_t s = 0; s < classes.size(); ++s) {
    classes[s] = static_cast<std::uint8_t>(
        shapeClass(kHistoryStates[s].oneCount == 0, kHistoryStates[s].zeroCount == 0, kLastBitClass[s]));
  }
  return classes;
}();

namespace {
const std::array<kernels::HistoryInputPairs, kHistoryInputClasses> kHistoryInputPairs = [] {
  std::array<kernels::HistoryInputPairs, kHistoryInputClasses> pairs{};
  for (std::size_t c = 0; c < pairs.size(); ++c) pairs[c] = kernels::pairsOf(kHistoryInputForms[c]);
  return pairs;
}();
}  // namespace

const std::array<const kernels::HistoryInputPairs*, 256> kHistoryInputPairsOf = [] {
  std::array<const kernels::HistoryInputPairs*, 256> forms{};
  for (std::size_t s = 0; s < forms.size(); ++s) forms[s] = &kHistoryInputPairs[kHistoryInputClass[s]];
  return forms;
}();

const std::array<std::int32_t, 4096> kHistoryStHi = [] {
  std::array<std::int32_t, 4096> packed{};
  for (int q = 0; q < 4096; ++q) packed[static_cast<std::size_t>(q)] = kernels::packStHi(logit(q) >> 2, q >> 4);
  return packed;
}();

// setContext writes the last byte into the current slot before moving on, so current_ needs a real
// slot from the start.
RunContext::RunContext(CodingState& state, std::uint32_t slots)
    : state_(state), table_(state.memory, slots), current_(table_.findSlot(0)) {}

HashedHistoryContext::HashedHistoryContext(CodingState& state, std::uint32_t slots)
    : state_(state), statePosition_(nullptr), table_(state.memory, slots), map_(state.memory) {
  // Set in the body because statePosition_ is declared, and so initialised, before table_; the + 1
  // skips the slot's check byte.
  statePosition_ = table_.findSlot(0) + 1;
}

DirectHistoryContext::DirectHistoryContext(CodingState& state, std::uint32_t tableBytes)
    : state_(state),
      tableBytes_(tableBytes),
      table_(state.memory.allocate<std::uint8_t>(tableBytes)),
      row_(table_),
      current_(table_),
      map_(state.memory) {
  // Rows are picked by masking, so the table is a power of two of whole rows.
  KORVANTH_ASSERT(tableBytes >= 256 && std::has_single_bit(tableBytes));
}

// The history slots alone take all of `bytes` and the 3-byte run slots come on top: 65536 gives
// 4096 of each, 65536 + 12288 bytes.
HashedContext::HashedContext(CodingState& state, std::uint32_t bytes)
    : run(state, bytes / 16), history(state, bytes / 16) {}

// One run slot per 256-state row; `bytes` must be a power of two, at least 512, to meet the state
// table's precondition.
DirectContext::DirectContext(CodingState& state, std::uint32_t bytes)
    : run(state, bytes / 512), history(state, bytes / 2) {}

}  // namespace korvanth
