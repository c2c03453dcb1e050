// Reading an input file whole into memory, with the checks the driver needs:
// folders and unreadable files are told apart, and nothing larger than the
// archive's size fields can hold is read.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvanth {

// Sizes are stored as signed 32-bit numbers: no file, and no run's total,
// may go past this.
inline constexpr std::int64_t kMaxStoredSize = 0x7FFFFFFF;

struct InputFile {
  enum class Status { Read, NotFound, Folder, ReadError, TooLarge };
  Status status = Status::NotFound;
  std::vector<std::uint8_t> bytes;
};

// Reads the whole file; a file of more than `maxBytes` is not kept.
InputFile readInputFile(const std::string& path, std::int64_t maxBytes = kMaxStoredSize);

}  // namespace korvanth
