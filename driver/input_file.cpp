#include "driver/input_file.h"

#include <sys/stat.h>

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

}  // namespace korvanth
