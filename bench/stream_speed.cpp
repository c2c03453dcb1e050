// Codes files in memory through the main stream alone (no archive, no
// transform, no filter) and prints the coded size and the compress and
// decompress speed of each.
//   stream_speed [-LEVEL] file...
#include <chrono>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/bench_input.h"
#include "tests/support/main_stream.h"

namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  using namespace korvanth;
  const auto [level, first, usable] = test::levelArgument(argc, argv);
  if (!usable) {
    std::fprintf(stderr, "usage: stream_speed [-LEVEL] file...\n");
    return 2;
  }
  for (int a = first; a < argc; ++a) {
    const std::optional<std::vector<std::uint8_t>> read = test::readWholeFile(argv[a]);
    if (!read) {
      std::fprintf(stderr, "stream_speed: cannot read %s\n", argv[a]);
      return 1;
    }
    const std::vector<std::uint8_t>& data = *read;
    auto start = Clock::now();
    const std::vector<std::uint8_t> packed = test::encodeMainStream(data, level);
    const double packSeconds = secondsSince(start);
    start = Clock::now();
    const bool same = test::decodeMainStream(packed, data.size(), level) == data;
    const double unpackSeconds = secondsSince(start);
    const double mb = static_cast<double>(data.size()) / 1e6;
    std::printf("%-40s %10zu -> %9zu  %.4f bpc  pack %.3f MB/s  unpack %.3f MB/s  %s\n", argv[a], data.size(),
                packed.size(), data.empty() ? 0.0 : 8.0 * static_cast<double>(packed.size()) / static_cast<double>(data.size()),
                mb / packSeconds, mb / unpackSeconds, same ? "ok" : "MISMATCH");
  }
  return 0;
}
