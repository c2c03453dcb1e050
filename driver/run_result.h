// How a compress or extract run ended, and the figures of its statistics line.
#pragma once

#include <cstdint>
#include <cstdio>

#include "korvanth/korvanth.hpp"

namespace korvanth {

struct RunResult {
  int exitCode = 0;
  bool printStatistics = false;  // the run went through to its end
  std::int64_t archiveBytes = 0;
  std::int64_t totalInput = 0;
  // A failure of the library that the program reports as it stands (memory,
  // dictionary, the text transform's stops).
  Result failure;
  // Inputs a packing run dropped, each with its message.
  int skippedInputs = 0;
};

// "%d/%d in %1.2f sec." with the rates when they can be computed, then a newline.
void printStatistics(std::FILE* console, const RunResult& result, double seconds);

}  // namespace korvanth
