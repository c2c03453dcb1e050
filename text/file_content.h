// The bytes of one input file as the transform reads them: by position, so
// that a file on disk can be read again for each pass instead of being held
// in memory. A file held in memory is one kind of content among others.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>

namespace korvanth {

class FileContent {
 public:
  // The number of bytes the content is expected to have.
  virtual std::int64_t size() const = 0;
  // Copies up to into.size() bytes from `offset` and returns how many; fewer
  // only at the end of what is there now, or when reading fails.
  virtual std::size_t readAt(std::int64_t offset, std::span<std::uint8_t> into) = 0;

 protected:
  ~FileContent() = default;
};

class MemoryContent final : public FileContent {
 public:
  explicit MemoryContent(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::size_t readAt(std::int64_t offset, std::span<std::uint8_t> into) override {
    const auto from = static_cast<std::size_t>(std::min<std::int64_t>(offset, size()));
    const std::size_t n = std::min(into.size(), bytes_.size() - from);
    if (n > 0) std::memcpy(into.data(), bytes_.data() + from, n);
    return n;
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

// Thrown when an input turns out to have changed while it was read: it gave
// fewer bytes than its size promised (it shrank, or reading failed), or a
// later pass over it did not see what an earlier one saw.
class InputChanged : public std::runtime_error {
 public:
  InputChanged() : std::runtime_error("input changed while it was read") {}
};

// Reads a content from start to end through a small buffer.
class ContentReader {
 public:
  explicit ContentReader(FileContent& content) : content_(content), size_(content.size()) {}

  // The next byte, or -1 once size() bytes have been read.
  int next() {
    if (next_ == filled_ && !refill()) return -1;
    return buffer_[next_++];
  }

 private:
  static constexpr std::size_t kBufferBytes = std::size_t{1} << 16;

  bool refill() {
    if (position_ >= size_) return false;
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(kBufferBytes, size_ - position_));
    const std::size_t got = content_.readAt(position_, std::span<std::uint8_t>(buffer_.data(), want));
    if (got < want) throw InputChanged();
    position_ += static_cast<std::int64_t>(got);
    next_ = 0;
    filled_ = got;
    return true;
  }

  FileContent& content_;
  std::int64_t size_;
  std::int64_t position_ = 0;
  std::array<std::uint8_t, kBufferBytes> buffer_;
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
};

}  // namespace korvanth
