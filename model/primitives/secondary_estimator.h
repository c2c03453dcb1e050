// Refines an upstream probability within a small context: each context holds
// a 33-point curve over the stretched input, interpolated, and the two points
// used are moved toward the bit that follows.
#pragma once

#include <cstdint>

#include "model/primitives/assertions.h"
#include "model/primitives/platform.h"
#include "model/primitives/logistic.h"
#include "model/primitives/table_memory.h"

namespace korvanth {

class SecondaryEstimator {
 public:
  static constexpr int kBuckets = 33;

  SecondaryEstimator(TableMemory& memory, int contexts);

  // Teaches the buckets of the previous call with `lastBit`, then returns the
  // refined 12-bit probability for p in context c (0 <= c < contexts).
  int refine(int p, int c, int lastBit) { return refineStretched(logit(p) + 2048, c, lastBit); }
  // The same with s = logit(p) + 2048 given, for callers that refine one
  // probability in several estimators.
  int refineStretched(int s, int c, int lastBit) {
    // 65535 + 255: with the shift by 8 a bucket reaches exactly 65535 and 0.
    const int target = lastBit ? 65790 : 0;
    table_[lastIndex_] = static_cast<std::uint16_t>(table_[lastIndex_] + ((target - table_[lastIndex_]) >> 8));
    table_[lastIndex_ + 1] =
        static_cast<std::uint16_t>(table_[lastIndex_ + 1] + ((target - table_[lastIndex_ + 1]) >> 8));
    KORVANTH_ASSERT(c >= 0 && c < contexts_);
    KORVANTH_ASSERT(s >= 0 && s < 4096);
    lastIndex_ = kBuckets * c + (s >> 7);
    const int w = s & 127;
    return (table_[lastIndex_] * (128 - w) + table_[lastIndex_ + 1] * w) >> 11;
  }

  // Starts loading the row of context c, which a coming refine will read.
  // Always inlined, as a call that only prefetches may be dropped.
  KORVANTH_ALWAYS_INLINE void prefetch(int c) const {
    const std::uint16_t* row = table_ + kBuckets * c;
    prefetchRead(row);
    prefetchRead(row + kBuckets - 1);
  }

  int contexts() const { return contexts_; }
  int bucket(int index) const { return table_[index]; }

 private:
  int lastIndex_ = 0;
  int contexts_;
  std::uint16_t* table_;
};

}  // namespace korvanth
