// What one run of the program owns from its start: the table memory (whose
// total the exit report prints), the coded history, and the two clocks of
// the reports.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>

#include "model/primitives/table_memory.h"
#include "text/word_dictionary.h"

namespace korvanth {

// Milliseconds since a fixed start.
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

class RunEnvironment {
 public:
  // Allocates the history through `memory` and counts the immutable
  // start-up tables in it; throws OutOfMemory.
  explicit RunEnvironment(TableMemory& memory);

  TableMemory& memory() { return memory_; }
  // The dictionary is held for the whole run like a model table, so the
  // report counts it as one.
  void countDictionary(const WordDictionary& dictionary) { memory_.countFixedTable(dictionary.memoryBytes()); }
  std::uint8_t* history() { return history_; }
  // Seconds since the run's tables were ready (the statistics line).
  double runSeconds() const { return runClock_.seconds(); }

 private:
  TableMemory& memory_;
  std::uint8_t* history_;
  Stopwatch runClock_;
};

// "Time %1.2f sec, memory %d bytes\n\n", printed at every end of the process.
void printExitReport(std::FILE* console, double seconds, std::int64_t memoryBytes);

}  // namespace korvanth
