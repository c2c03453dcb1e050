#include "driver/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "driver/archive/positioned_read.h"

namespace korvanth {

namespace {

constexpr std::size_t kChunk = 1 << 16;

// Opening never waits (should the name have become a FIFO meanwhile, it
// is refused after the open) and never follows a symbolic link.
constexpr int kOpenFlags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW;

class FileDescriptor {
 public:
  explicit FileDescriptor(int fd) : fd_(fd) {}
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

PathLook lookAtPath(const std::string& path) {
  std::string name = path;
  while (name.size() > 1 && name.back() == '/') name.pop_back();
  PathLook look;
  struct stat info {};
  if (::lstat(name.c_str(), &info) != 0) return look;
  look.size = static_cast<std::int64_t>(info.st_size);
  look.device = static_cast<std::uint64_t>(info.st_dev);
  look.inode = static_cast<std::uint64_t>(info.st_ino);
  if (S_ISREG(info.st_mode)) look.kind = PathLook::Kind::Regular;
  else if (S_ISDIR(info.st_mode)) look.kind = PathLook::Kind::Folder;
  else if (S_ISLNK(info.st_mode)) look.kind = PathLook::Kind::Link;
  else look.kind = PathLook::Kind::Other;
  return look;
}

InputFile readInputFile(const std::string& path, std::int64_t maxBytes) {
  InputFile result;
  const PathLook look = lookAtPath(path);
  if (look.kind == PathLook::Kind::Missing) return result;
  if (look.kind != PathLook::Kind::Regular) {
    result.status = InputFile::Status::NotRegular;
    return result;
  }
  const FileDescriptor file(::open(path.c_str(), kOpenFlags));
  if (file.get() < 0) return result;
  struct stat info {};
  if (fstat(file.get(), &info) != 0) {
    result.status = InputFile::Status::ReadError;
    return result;
  }
  if (!S_ISREG(info.st_mode)) {
    result.status = InputFile::Status::NotRegular;
    return result;
  }
  if (info.st_size > maxBytes) {
    result.status = InputFile::Status::TooLarge;
    return result;
  }
  result.bytes.reserve(static_cast<std::size_t>(info.st_size) + kChunk);
  // Read in chunks up to the end: the size seen above may have changed.
  std::size_t used = 0;
  for (;;) {
    result.bytes.resize(used + kChunk);
    const ssize_t got = ::read(file.get(), result.bytes.data() + used, kChunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      result.bytes = {};
      result.status = InputFile::Status::ReadError;
      return result;
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
    if (static_cast<std::int64_t>(used) > maxBytes) {
      result.bytes = {};
      result.status = InputFile::Status::TooLarge;
      return result;
    }
  }
  result.bytes.resize(used);
  result.status = InputFile::Status::Read;
  return result;
}

std::int64_t regularFileSize(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

DiskInput::DiskInput(const std::string& path, std::int64_t expectedSize) : expectedSize_(expectedSize) {
  fd_ = ::open(path.c_str(), kOpenFlags);
  struct stat info {};
  regular_ = fd_ >= 0 && fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
  if (regular_) {
    device_ = static_cast<std::uint64_t>(info.st_dev);
    inode_ = static_cast<std::uint64_t>(info.st_ino);
  }
}

DiskInput::~DiskInput() {
  if (fd_ >= 0) ::close(fd_);
}

std::int64_t DiskInput::sizeNow() const {
  struct stat info {};
  if (fd_ < 0 || fstat(fd_, &info) != 0) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

bool DiskInput::endsAtSize() {
  std::uint8_t probe = 0;
  return readAt(expectedSize_, std::span<std::uint8_t>(&probe, 1)) == 0 && !readFailed_;
}

std::size_t DiskInput::readAt(std::int64_t offset, std::span<std::uint8_t> into) {
  if (!regular_) return 0;
  return readAtOffset(fd_, offset, into, readFailed_);
}

}  // namespace korvanth
