// Reading an input file, with the checks the driver needs: what a name is
// before anything is opened (so that a FIFO or a device is never read),
// whole into memory (regular files only, and nothing larger than the
// archive's size fields can hold), or by position straight from disk, so
// that coding a file needs no copy of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/archive/archive_header.h"
#include "platform/posix.h"
#include "text/file_content.h"

namespace korvanth {


// What a name stands for, seen without following a symbolic link at its
// end and without opening it.
using PathLook = platform::FileFacts;
// Trailing "/" are ignored, so that "link/" is still seen as the link.
PathLook lookAtPath(const std::string& path);

struct InputFile {
  enum class Status { Read, NotFound, NotRegular, ReadError, TooLarge };
  Status status = Status::NotFound;
  std::vector<std::uint8_t> bytes;
};

// Reads a whole regular file; anything else (a link, a FIFO, a device, a
// folder) is refused unopened or unread, and a file of more than
// `maxBytes` is not kept.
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
  ~DiskInput() = default;

  bool opened() const { return file_.valid(); }
  // Only regular files are read; a symbolic link is not even opened.
  bool regular() const { return regular_; }
  // The file opened, as the file system names it.
  std::uint64_t device() const { return device_; }
  std::uint64_t inode() const { return inode_; }
  // Its size now, or -1 when that cannot be found.
  std::int64_t sizeNow() const;
  // True when no byte lies past size().
  bool endsAtSize();
  // True once a read has failed (rather than met the end of the file).
  bool readFailed() const { return readFailed_; }

  std::int64_t size() const override { return expectedSize_; }
  std::size_t readAt(std::int64_t offset, std::span<std::uint8_t> into) override;

 private:
  platform::FileHandle file_;
  bool regular_ = false;
  bool readFailed_ = false;
  std::uint64_t device_ = 0;
  std::uint64_t inode_ = 0;
  std::int64_t expectedSize_;
};

}  // namespace korvanth
