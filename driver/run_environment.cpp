#include "driver/run_environment.h"

namespace korvanth {

void printExitReport(std::FILE* console, double seconds, std::int64_t memoryBytes) {
  std::fprintf(console, "Time %1.2f sec, memory %lld bytes\n\n", seconds, static_cast<long long>(memoryBytes));
}

}  // namespace korvanth
