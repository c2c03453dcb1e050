/*
 * Guesses the record length of the history from how regularly byte values recur, and builds
 * contexts on it that predict the coming bit. At a byte boundary the gap since the last byte's
 * previous occurrence may cast a vote; the contexts are then hashed with the resulting length, and
 * only after that do the position tables take the new position. On each bit the contexts step and
 * write their inputs into the mixer.
 */
#include "model/record_model.h"

#include <algorithm>
#include <cstring>

#include "model/primitives/context_hash.h"
#include "model/primitives/hashed_context_steps.h"
#include "model/primitives/logistic.h"

namespace korvanth {

namespace {
constexpr std::size_t kRepeatCounters = 1024;
constexpr std::size_t kByteValues = 256;
constexpr std::size_t kBytePairs = 65536;
constexpr std::int32_t kGapCap = 255;  // slot 5 sees every longer gap alike

// a - b for positions kept modulo 2^32 (the same as plain subtraction below
// 2 GiB).
std::int32_t distance(std::int32_t a, std::int32_t b) {
  // Unsigned subtraction wraps where signed would overflow: position 2^31 + 5, kept as a negative
  // number, minus 2^31 - 5 still gives 10.
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
}  // namespace

RecordModel::RecordModel(CodingState& state)
    : state_(state),
      repeatCount_(state.memory, kRepeatCounters),
      lastPos_(state.memory, kByteValues),
      prevPos_(state.memory, kByteValues),
      pairPos_(state.memory, kBytePairs),
      contexts_{
          HashedContext(state, static_cast<std::uint32_t>(state.memoryUnit)),
          HashedContext(state, static_cast<std::uint32_t>(state.memoryUnit)),
          HashedContext(state, static_cast<std::uint32_t>(state.memoryUnit)),
          HashedContext(state, static_cast<std::uint32_t>(state.memoryUnit)),
          HashedContext(state, static_cast<std::uint32_t>(state.memoryUnit)),
          HashedContext(state, static_cast<std::uint32_t>(state.memoryUnit)),
      } {}

// A byte value that recurs at the same distance twice in a row votes for that
// distance; the first length to collect enough votes wins and all votes reset.
void RecordModel::detectLength(int c1, std::int32_t gap) {
  // Needs the tables as they were before this occurrence. A value seen at 10, 14 and now 18 has
  // gap 4 both times, so length 4 gets a vote. The range check also keeps the index inside the
  // 1024 counters.
  if (gap < kMinLength || gap > kMaxLength || gap != distance(lastPos_[c1], prevPos_[c1])) return;
  std::uint8_t& count = repeatCount_[static_cast<std::size_t>(gap)];
  ++count;
  if (count >= kRepeatsToDetect) {
    recordLength_ = gap;
    std::memset(repeatCount_.data(), 0, kRepeatCounters);
  }
}

void RecordModel::setContexts() {
  const CodingState& s = state_;
  const std::int64_t p = s.historyPosition;
  const auto p32 = static_cast<std::int32_t>(p);  // what the tables keep
  const int c1 = s.back(1);
  const std::uint32_t b2 = s.back(2);
  const std::uint32_t pair = s.recentBytes & 0xFFFF;
  const std::int32_t gap = distance(p32, lastPos_[c1]);
  detectLength(c1, gap);

  const std::int32_t length = recordLength_;
  const auto l = static_cast<std::uint32_t>(length);
  // The divisor cannot be 0: the length starts at 2 and detectLength takes none shorter. With p =
  // 103 and length 4 the column is 3 and the bytes above are those at 99 and 95.
  const auto column = static_cast<std::uint32_t>(p % length);
  const std::uint32_t above1 = s.at(p - length);
  const std::uint32_t above2 = s.at(p - 2 * static_cast<std::int64_t>(length));
  const auto byte = static_cast<std::uint32_t>(c1);
  const auto pairAge = static_cast<std::uint32_t>(distance(p32, pairPos_[pair]));
  const auto lastByte = static_cast<std::uint8_t>(c1);
  contexts_[0].setContext(contextHash(1, l, byte, above1), lastByte);
  contexts_[1].setContext(contextHash(2, l, above1, above2), lastByte);
  contexts_[2].setContext(contextHash(3, l, above1, column), lastByte);
  contexts_[3].setContext(contextHash(4, l, byte, column), lastByte);
  contexts_[4].setContext(contextHash(5, byte, static_cast<std::uint32_t>(std::min(gap, kGapCap))), lastByte);
  contexts_[5].setContext(contextHash(6, byte, b2, static_cast<std::uint32_t>(logOfValue(pairAge) >> 2)), lastByte);

  // The older position moves down before the new one replaces it, and both steps wait until gap
  // and pairAge are read, or those distances would come out as 0.
  prevPos_[c1] = lastPos_[c1];
  lastPos_[c1] = p32;
  pairPos_[pair] = p32;
}

void RecordModel::run(WeightMixer& mixer) {
  if (state_.bitPosition == 0) startByte();
  addInputs(mixer);
}

void RecordModel::startByte() { setContexts(); }

void RecordModel::addInputs(WeightMixer& mixer) {
  const BitView bits(state_);
  std::int16_t* in = mixer.appendInputs(kInputs);
  // appendInputs has already counted these 36 inputs, so this asks for spare room beyond them.
  KORVANTH_ASSERT(mixer.inputCount() + kInputOverrun <= mixer.inputCapacity());  // room for the last step's overrun
  RandomCursor random(state_.random);
  stepHashedContexts(contexts_, runLanes_, in, bits, random);
}

}  // namespace korvanth
