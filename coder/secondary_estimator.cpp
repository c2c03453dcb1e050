/*
 * Fills a table of buckets per context with one and the same starting curve, so that at first
 * contexts differ in nothing.
 */
#include "coder/secondary_estimator.h"

namespace korvanth {

SecondaryEstimator::SecondaryEstimator(TableMemory& memory, int contexts)
    : contexts_(contexts), table_(memory.allocate<std::uint16_t>(static_cast<std::size_t>(kBuckets) * contexts)) {
  for (int c = 0; c < contexts; ++c) {
    for (int i = 0; i < kBuckets; ++i) {
      table_[c * kBuckets + i] = static_cast<std::uint16_t>(16 * logistic((i - 16) * 128));
    }
  }
}

}  // namespace korvanth
