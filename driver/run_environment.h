// The program's clocks and its exit report.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

namespace korvanth {

// Seconds since a fixed start, counted in milliseconds.
class Stopwatch {
 public:
  Stopwatch() : start_(std::chrono::steady_clock::now()) {}
  double seconds() const {
    const auto elapsed = std::chrono::steady_clock::now() - start_;
    return static_cast<double>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()) / 1000.0;
  }

 private:
  std::chrono::steady_clock::time_point start_;
};

// "Time %1.2f sec, memory %d bytes\n\n", printed at every end of the process.
void printExitReport(std::FILE* console, double seconds, std::int64_t memoryBytes);

}  // namespace korvanth
