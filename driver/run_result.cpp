/*
 * Prints one statistics line in pieces, with the newline last.
 */
#include "driver/run_result.h"

namespace korvanth {

void printStatistics(std::FILE* console, const RunResult& result, double seconds) {
  std::fprintf(console, "%lld/%lld in %1.2f sec.", static_cast<long long>(result.archiveBytes),
               static_cast<long long>(result.totalInput), seconds);
  // Both values are divisors below, so empty input or zero time leaves the rates out; 250 bytes
  // from 1000 give 2.0000 bpc and 25.00%.
  if (result.totalInput > 0 && seconds > 0.0) {
    const auto archive = static_cast<double>(result.archiveBytes);
    const auto input = static_cast<double>(result.totalInput);
    std::fprintf(console, " (%1.4f bpc, %1.2f%% at %1.0f KB/s)", archive * 8.0 / input, archive * 100.0 / input,
                 input / (seconds * 1000.0));
  }
  std::fprintf(console, "\n");
}

}  // namespace korvanth
