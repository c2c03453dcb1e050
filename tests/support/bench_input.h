// What the stream benchmarks take: "[-LEVEL] file..." arguments, and each
// file whole in memory.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace korvanth::test {

// The level of "[-LEVEL] file..." arguments (0 without one), the index of
// the first file among them, and whether they are usable: a level the
// program has (0 to 9) and at least one file.
struct LevelArgument {
  int level = 0;
  int firstFile = 1;
  bool usable = false;
};

inline LevelArgument levelArgument(int argc, char** argv) {
  LevelArgument result;
  if (argc > 1 && argv[1][0] == '-') {
    result.level = std::atoi(argv[1] + 1);
    result.firstFile = 2;
  }
  result.usable = result.level >= 0 && result.level <= 9 && result.firstFile < argc;
  return result;
}

// The bytes of the file at `path`, or nothing when it cannot be read.
inline std::optional<std::vector<std::uint8_t>> readWholeFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::vector<std::uint8_t> data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return std::nullopt;
  return data;
}

}  // namespace korvanth::test
