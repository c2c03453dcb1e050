// Reading an input file, with the checks the driver needs: whole into
// memory (folders and unreadable files are told apart, and nothing larger
// than the archive's size fields can hold is read), or by position straight
// from disk, so that coding a file needs no copy of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "text/file_content.h"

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

// The size of a regular file, or -1 for anything else (a folder, a pipe, a
// name that cannot be found). Files of /proc show 0 whatever they hold.
std::int64_t regularFileSize(const std::string& path);

// An input file read by position while it is coded; its size() is the size
// it had when the files were gathered.
class DiskInput final : public FileContent {
 public:
  DiskInput(const std::string& path, std::int64_t expectedSize);
  DiskInput(const DiskInput&) = delete;
  DiskInput& operator=(const DiskInput&) = delete;
  ~DiskInput();

  bool opened() const { return fd_ >= 0; }
  // Only regular files can be read by position; others are read whole.
  bool regular() const { return regular_; }
  // Its size now, or -1 when that cannot be found.
  std::int64_t sizeNow() const;
  // True when no byte lies past size().
  bool endsAtSize();
  // True once a read has failed (rather than met the end of the file).
  bool readFailed() const { return readFailed_; }

  std::int64_t size() const override { return expectedSize_; }
  std::size_t readAt(std::int64_t offset, std::span<std::uint8_t> into) override;

 private:
  int fd_ = -1;
  bool regular_ = false;
  bool readFailed_ = false;
  std::int64_t expectedSize_;
};

}  // namespace korvanth
