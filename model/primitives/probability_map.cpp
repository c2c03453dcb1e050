/*
 * Gives both maps their starting probabilities, so that the first step already has a valid entry
 * to teach.
 */
#include "model/primitives/probability_map.h"

namespace korvanth {

StateProbabilityMap::StateProbabilityMap(TableMemory& memory)
    : entries_(memory.allocate<std::uint16_t>(kStates)), selected_(entries_) {
  for (int s = 0; s < kStates; ++s) {
    const int zeros = kHistoryStates[s].zeroCount;
    const int ones = kHistoryStates[s].oneCount;
    // Counts 0 and 0 give 32768, an even chance; the added ones keep every entry below 65536.
    entries_[s] = static_cast<std::uint16_t>((ones + 1) * 65536 / (zeros + ones + 2));
  }
}

DirectProbabilityMap::DirectProbabilityMap(TableMemory& memory, int bytes)
    : size_(bytes / 2), entries_(memory.allocate<std::uint16_t>(static_cast<std::size_t>(bytes / 2))) {
  for (int i = 0; i < size_; ++i) entries_[i] = 32768;
}

}  // namespace korvanth
