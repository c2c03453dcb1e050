// Long runs over real files, left out of the normal test run; long_run.sh
// starts them. The files come from KORVANTH_JPEG_FILES (separated by ':'),
// the level from KORVANTH_LEVEL (default 0), the distance between cuts from
// KORVANTH_CUT_STEP (default 1024 bytes).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "tests/model/jpeg/coding_harness.h"
#include "tests/support/archive_round_trip.h"

namespace korvanth::testing {
namespace {

std::vector<std::string> filesFromEnvironment() {
  std::vector<std::string> files;
  const char* list = std::getenv("KORVANTH_JPEG_FILES");
  std::stringstream in(list != nullptr ? list : "");
  for (std::string name; std::getline(in, name, ':');) {
    if (!name.empty()) files.push_back(name);
  }
  return files;
}

int levelFromEnvironment() {
  const char* level = std::getenv("KORVANTH_LEVEL");
  return level != nullptr ? std::atoi(level) : 0;
}

std::size_t cutStepFromEnvironment() {
  const char* step = std::getenv("KORVANTH_CUT_STEP");
  const int value = step != nullptr ? std::atoi(step) : 0;
  return value > 0 ? static_cast<std::size_t>(value) : 1024;
}

double secondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Prints the archive's size and the times of each file; fails on any
// difference after the round trip.
TEST(JpegLongRun, DISABLED_MeasureFiles) {
  const int level = levelFromEnvironment();
  for (const auto& name : filesFromEnvironment()) {
    const Bytes data = readFile(name);
    ASSERT_FALSE(data.empty()) << name;
    auto start = std::chrono::steady_clock::now();
    const test::Packed packed = test::pack(data, {.level = level});
    const double packSeconds = secondsSince(start);
    ASSERT_TRUE(packed.result) << name << ": " << packed.result.message();
    start = std::chrono::steady_clock::now();
    const test::Unpacked unpacked = test::unpack(packed.archive);
    const double unpackSeconds = secondsSince(start);
    EXPECT_TRUE(unpacked.result) << name << ": " << unpacked.result.message();
    EXPECT_TRUE(unpacked.data == data) << name;
    std::printf("\n%-40s %9zu -> %9zu  saving %5.2f%%  %.2f s / %.2f s\n", name.c_str(), data.size(), packed.archive.size(),
                100.0 * (1.0 - static_cast<double>(packed.archive.size()) / static_cast<double>(data.size())), packSeconds,
                unpackSeconds);
  }
}

// Every cut at a multiple of the step, then copies with random bytes changed.
TEST(JpegLongRun, DISABLED_CutAndFlipRoundTrips) {
  const int level = levelFromEnvironment();
  const std::size_t step = cutStepFromEnvironment();
  std::mt19937 random(7);
  for (const auto& name : filesFromEnvironment()) {
    const Bytes data = readFile(name);
    ASSERT_FALSE(data.empty()) << name;
    std::vector<Bytes> inputs;
    for (std::size_t cut = step; cut < data.size(); cut += step) {
      inputs.emplace_back(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(cut));
    }
    for (const int flips : {1, 4, 16, 64, 256}) {
      Bytes damaged = data;
      for (int i = 0; i < flips; ++i) damaged[random() % damaged.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
      inputs.push_back(damaged);
    }
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      ASSERT_TRUE(test::roundTrip(inputs[i], {.level = level}).exact(inputs[i])) << name << " input " << i;
    }
    std::printf("\n%s: %zu cut or damaged copies round-tripped\n", name.c_str(), inputs.size());
  }
}

}  // namespace
}  // namespace korvanth::testing
