/*
 * Takes a run's history buffer from the caller's table memory, reports two fixed tables to that
 * memory's count, and prints the closing line with time and memory.
 */
#include "driver/run_environment.h"

#include "model/primitives/coding_state.h"
#include "model/primitives/logistic.h"

namespace korvanth {

RunEnvironment::RunEnvironment(TableMemory& memory)
    : memory_(memory), history_(memory.allocate<std::uint8_t>(kHistorySize)) {
  memory_.countFixedTable(kLogTableBytes);
  memory_.countFixedTable(kLogitTableBytes);
}

void printExitReport(std::FILE* console, double seconds, std::int64_t memoryBytes) {
  std::fprintf(console, "Time %1.2f sec, memory %lld bytes\n\n", seconds, static_cast<long long>(memoryBytes));
}

}  // namespace korvanth
