#include "driver/input_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <memory>

namespace korvanth {

namespace {

constexpr std::size_t kChunk = 1 << 16;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

InputFile readInputFile(const std::string& path, std::int64_t maxBytes) {
  InputFile result;
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) return result;
  struct stat info {};
  if (fstat(fileno(file.get()), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      result.status = InputFile::Status::Folder;
      return result;
    }
    if (S_ISREG(info.st_mode)) {
      if (info.st_size > maxBytes) {
        result.status = InputFile::Status::TooLarge;
        return result;
      }
      result.bytes.reserve(static_cast<std::size_t>(info.st_size) + kChunk);
    }
  }
  // Read in chunks: the size seen above may change, and pipes have none.
  std::size_t used = 0;
  for (;;) {
    result.bytes.resize(used + kChunk);
    const std::size_t got = std::fread(result.bytes.data() + used, 1, kChunk, file.get());
    used += got;
    if (static_cast<std::int64_t>(used) > maxBytes) {
      result.bytes.clear();
      result.bytes.shrink_to_fit();
      result.status = InputFile::Status::TooLarge;
      return result;
    }
    if (got < kChunk) break;
  }
  result.bytes.resize(used);
  result.status = std::ferror(file.get()) ? InputFile::Status::ReadError : InputFile::Status::Read;
  return result;
}

std::int64_t regularFileSize(const std::string& path) {
  struct stat info {};
  if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<std::int64_t>(info.st_size);
}

DiskInput::DiskInput(const std::string& path, std::int64_t expectedSize) : expectedSize_(expectedSize) {
  // Not blocking: should the name have become a pipe, it is refused below.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  struct stat info {};
  regular_ = fd_ >= 0 && fstat(fd_, &info) == 0 && S_ISREG(info.st_mode);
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
  std::size_t done = 0;
  while (done < into.size() && fd_ >= 0) {
    const ssize_t got = ::pread(fd_, into.data() + done, into.size() - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      readFailed_ = true;
      break;
    }
  }
  return done;
}

}  // namespace korvanth
