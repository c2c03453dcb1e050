// Where within a byte the coding time goes: runs each file's bits through the
// per-bit step as packing does (no archive, transform, filter or arithmetic
// coder) and prints the mean time of a step by the position of the bit it
// predicts, with each position's share of the whole. Position 0 is the step
// at a byte boundary, which sets every context of the byte; 4 starts the
// second nibble.
//   bit_step_cycles [-LEVEL] file...
// The clock is the processor's time stamp counter where there is one (x86),
// else the steady clock in nanoseconds. A run soon after other work freed
// memory, or after a pause, pays for fresh pages inside the steps: compare
// warm runs, or runs taken in turn.
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

#include "coder/bit_pipeline.h"
#include "model/primitives/coding_state.h"
#include "model/primitives/table_memory.h"
#include "tests/support/bench_input.h"

namespace {

#if defined(__x86_64__) || defined(__i386__)
constexpr const char* kUnit = "counter cycles";
std::uint64_t ticks() { return __rdtsc(); }
#else
constexpr const char* kUnit = "ns";
std::uint64_t ticks() {
  return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}
#endif

constexpr int kBitsPerByte = 8;

}  // namespace

int main(int argc, char** argv) {
  using namespace korvanth;
  const auto [level, first, usable] = test::levelArgument(argc, argv);
  if (!usable) {
    std::fprintf(stderr, "usage: bit_step_cycles [-LEVEL] file...\n");
    return 2;
  }
  for (int a = first; a < argc; ++a) {
    const std::optional<std::vector<std::uint8_t>> read = test::readWholeFile(argv[a]);
    if (!read) {
      std::fprintf(stderr, "bit_step_cycles: cannot read %s\n", argv[a]);
      return 1;
    }
    const std::vector<std::uint8_t>& data = *read;
    TableMemory memory;
    auto* history = memory.allocate<std::uint8_t>(kHistorySize);
    BitPipeline pipeline(memory, history, memoryUnitForLevel(level));
    std::array<std::uint64_t, kBitsPerByte> time{};
    std::array<std::uint64_t, kBitsPerByte> steps{};
    bool firstStep = true;  // creates the models and their tables: not timed
    for (const std::uint8_t byte : data) {
      for (int k = 0; k < kBitsPerByte; ++k) {
        const int bit = (byte >> (kBitsPerByte - 1 - k)) & 1;
        const int predicted = (k + 1) % kBitsPerByte;  // the bit the step after bit k predicts
        const std::uint64_t start = ticks();
        pipeline.advance(bit);
        const std::uint64_t spent = ticks() - start;
        if (firstStep) {
          firstStep = false;
          continue;
        }
        time[predicted] += spent;
        ++steps[predicted];
      }
    }
    std::uint64_t total = 0;
    for (const std::uint64_t t : time) total += t;
    std::printf("%s at -%d, %s per step (share of all steps):\n", argv[a], level, kUnit);
    for (int p = 0; p < kBitsPerByte; ++p) {
      std::printf("  bit %d: %8.0f (%4.1f%%)\n", p,
                  steps[p] == 0 ? 0.0 : static_cast<double>(time[p]) / static_cast<double>(steps[p]),
                  total == 0 ? 0.0 : 100.0 * static_cast<double>(time[p]) / static_cast<double>(total));
    }
  }
  return 0;
}
