// The bytes of one input file as the transform reads them: by position, so
// that a file on disk can be read again for each pass instead of being held
// in memory. A file held in memory is one kind of content among others.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <stdexcept>
#include <vector>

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

// Reads a content in order through a buffer, from its start or from where
// seek() puts it.
class ContentReader {
 public:
  // What a read that gives fewer bytes than the size promised means: that
  // the input changed (the transform's passes), or just its end (sampling).
  enum class ShortRead { Throws, EndsThere };
  static constexpr std::size_t kDefaultBufferBytes = std::size_t{1} << 16;

  explicit ContentReader(FileContent& content, ShortRead shortRead = ShortRead::Throws,
                         std::size_t bufferBytes = kDefaultBufferBytes)
      : content_(content), size_(content.size()), shortRead_(shortRead), buffer_(bufferBytes) {}

  void seek(std::int64_t position) {
    position_ = position;
    next_ = filled_ = 0;
  }
  // The next byte, or -1 once size() bytes have been read.
  int next() {
    if (next_ == filled_ && !refill()) return -1;
    return buffer_[next_++];
  }

 private:
  bool refill() {
    if (position_ >= size_) return false;
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(buffer_.size()), size_ - position_));
    const std::size_t got = content_.readAt(position_, std::span<std::uint8_t>(buffer_.data(), want));
    if (got < want && shortRead_ == ShortRead::Throws) throw InputChanged();
    if (got == 0) return false;
    position_ += static_cast<std::int64_t>(got);
    next_ = 0;
    filled_ = got;
    return true;
  }

  FileContent& content_;
  std::int64_t size_;
  ShortRead shortRead_;
  std::vector<std::uint8_t> buffer_;
  std::int64_t position_ = 0;
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
};

}  // namespace korvanth
