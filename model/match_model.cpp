#include "model/match_model.h"

#include <algorithm>

#include "model/primitives/logistic.h"
#include "model/primitives/platform.h"

namespace korvanth {

namespace {
// Each step multiplies by a multiple of 8, so the hash forgets old bytes.
constexpr std::uint32_t kHashMultiplier = 7976;
constexpr int kLengthInputCap = 32;
}  // namespace

MatchModel::MatchModel(CodingState& state)
    : state_(state),
      tableSize_(static_cast<std::uint32_t>(state.memoryUnit)),
      historySize_(state.rules.historySize),
      positionTable_(state.memory, static_cast<std::size_t>(state.memoryUnit)) {}

inline std::uint32_t MatchModel::hashAfter(std::uint32_t byte) const {
  return (rollingHash_ * kHashMultiplier + byte + 1) & (tableSize_ - 1);
}

int MatchModel::run(WeightMixer& mixer) {
  const CodingState& s = state_;
  // Positions are kept modulo 2^32; only distances below the history size count.
  const auto pos = static_cast<std::uint32_t>(s.historyPosition);
  int length = matchLength_;
  if (s.bitPosition == 0) {
    rollingHash_ = hashAfter(s.back(1));
    if (matchLength_ > 0) {
      ++matchPointer_;
      length = matchLength_ + 1;
    } else {
      matchPointer_ = static_cast<std::uint32_t>(positionTable_[rollingHash_]);
      length = 0;
      if (matchPointer_ != 0 && pos - matchPointer_ < historySize_) {
        while (length < kMaxLength && s.at(pos - 1 - length) == s.at(matchPointer_ - 1 - length)) ++length;
      }
    }
    positionTable_[rollingHash_] = static_cast<std::int32_t>(pos);
    reportedLength_ = length;
  } else if (s.bitPosition == 7) {
    // The next byte's hash is one of two neighbouring entries, which the
    // byte's first bit reads or writes: start loading them now, so that the
    // load does not wait at that bit.
    const auto byteWithZero = static_cast<std::uint32_t>(2 * s.partialByte - 256);  // the byte if its last bit is 0
    prefetchRead(&positionTable_[hashAfter(byteWithZero)]);
    prefetchRead(&positionTable_[hashAfter(byteWithZero + 1)]);
  }
  length = std::min(length, kMaxLength);

  if (length > 0) {
    const int predicted = s.at(matchPointer_);
    if (s.back(1) == s.at(matchPointer_ - 1) && ((predicted + 256) >> (8 - s.bitPosition)) == s.partialByte) {
      matchLength_ = length;
      const int sign = ((predicted >> (7 - s.bitPosition)) & 1) ? 1 : -1;
      mixer.add(sign * 4 * kLogTable[length]);
      mixer.add(sign * 64 * std::min(length, kLengthInputCap));
      return reportedLength_;
    }
  }
  // No match, or a bit of this byte disagreed: silent until the next byte.
  matchLength_ = 0;
  mixer.add(0);
  mixer.add(0);
  return reportedLength_;
}

}  // namespace korvanth
