// Speed of the file digest the archive header carries, to set its cost
// against the coding speed: a large buffer in memory, then each given file
// (read whole first, so only the digest is timed).
//   digest_speed [file...]
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "driver/archive/file_digest.h"

namespace {

using Clock = std::chrono::steady_clock;

// Digests `data` `rounds` times; prints the best MB/s of the rounds.
void report(const char* label, const std::vector<std::uint8_t>& data, int rounds) {
  double best = 0;
  std::uint64_t digest = 0;
  for (int r = 0; r < rounds; ++r) {
    const auto start = Clock::now();
    digest = korvanth::digestOf(data);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    if (seconds > 0 && static_cast<double>(data.size()) / seconds / 1e6 > best) {
      best = static_cast<double>(data.size()) / seconds / 1e6;
    }
  }
  std::printf("%-40s %11zu bytes  %9.0f MB/s  %s\n", label, data.size(), best, korvanth::digestText(digest).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::uint8_t> buffer(std::size_t{256} << 20);
  std::uint64_t x = 0x9e3779b97f4a7c15u;
  for (auto& b : buffer) {
    x ^= x << 13, x ^= x >> 7, x ^= x << 17;
    b = static_cast<std::uint8_t>(x);
  }
  report("256 MiB buffer", buffer, 5);
  for (int a = 1; a < argc; ++a) {
    std::ifstream in(argv[a], std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot open %s\n", argv[a]);
      return 1;
    }
    const std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    report(argv[a], data, 20);
  }
  return 0;
}
