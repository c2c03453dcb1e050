/*
 * Starts every context's curve near the identity, so an untaught row returns roughly its input.
 */
#include "model/primitives/secondary_estimator.h"

#include <algorithm>
#include <array>

namespace korvanth {

SecondaryEstimator::SecondaryEstimator(TableMemory& memory, int contexts)
    : contexts_(contexts), table_(memory.allocate<std::uint16_t>(static_cast<std::size_t>(kBuckets) * contexts)) {
  // Every row starts alike: compute one and copy it.
  std::array<std::uint16_t, kBuckets> row{};
  // Points lie 128 apart, from -2048 at i = 0 to 2048 at i = 32.
  for (int i = 0; i < kBuckets; ++i) row[i] = static_cast<std::uint16_t>(16 * logistic((i - 16) * 128));
  for (int c = 0; c < contexts; ++c) std::copy(row.begin(), row.end(), table_ + c * kBuckets);
}

}  // namespace korvanth
