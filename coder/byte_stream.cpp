/*
 * Moves bytes in chunks between the coders and a file, a caller's channel or memory. A sink's
 * buffer fills through put and empties in drain; a source's get comes to refill only when its
 * window is used up, and refill loads the next chunk or supplies a zero.
 */
#include "coder/byte_stream.h"

#include <algorithm>

namespace korvanth {

void ByteSink::write(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t b : bytes) put(b);
}

void ByteSink::drain() {
  // An in-memory sink keeps its buffer, which is its output.
  if ((file_ == nullptr && writer_ == nullptr) || buffer_.empty()) return;
  const bool written = file_ != nullptr ? std::fwrite(buffer_.data(), 1, buffer_.size(), file_) == buffer_.size()
                                        : writer_->write(buffer_);
  if (!written) throw WriteError("Cannot write " + name_);
  drained_ += static_cast<std::int64_t>(buffer_.size());
  buffer_.clear();
}

ByteSource::ByteSource(std::span<const std::uint8_t> bytes)
    : next_(bytes.data()), limit_(bytes.data() + bytes.size()), end_(static_cast<std::int64_t>(bytes.size())) {}

// An end before `begin` gives an empty range.
ByteSource::ByteSource(std::FILE* file, std::int64_t begin, std::int64_t end)
    : file_(file), bufferStart_(begin), end_(std::max(begin, end)) {}

ByteSource::ByteSource(ByteReader& reader, std::int64_t begin, std::int64_t end)
    : reader_(&reader), bufferStart_(begin), end_(std::max(begin, end)) {}

std::int64_t ByteSource::offset() const {
  // With 10 bytes in memory and 3 unread, the offset is 10 - 3 = 7.
  if (file_ == nullptr && reader_ == nullptr) return end_ - (limit_ - next_) + pastEnd_;
  return bufferStart_ + (next_ - buffer_.data()) + pastEnd_;
}

int ByteSource::refill() {
  if (file_ != nullptr || reader_ != nullptr) {
    // Must precede the resize: the old chunk's length moves the start on, say from 0 to 65536.
    bufferStart_ += limit_ - buffer_.data();
    const std::int64_t left = end_ - bufferStart_;
    if (left > 0) {
      constexpr std::int64_t kChunk = 1 << 16;
      buffer_.resize(static_cast<std::size_t>(std::min(left, kChunk)));
      const std::size_t got = file_ != nullptr ? std::fread(buffer_.data(), 1, buffer_.size(), file_)
                                               : reader_->readAt(bufferStart_, buffer_);
      buffer_.resize(got);
      next_ = buffer_.data();
      limit_ = next_ + got;
      if (got > 0) return *next_++;
      // Later calls then skip reading and go straight to zeros.
      end_ = bufferStart_;  // the file is shorter than announced
    } else {
      buffer_.clear();
      // Equal pointers keep the next call from advancing bufferStart_ again.
      next_ = limit_ = buffer_.data();
    }
  }
  if (++pastEnd_ > kMaxBytesPastEnd) throw DamagedStream();
  return 0;
}

}  // namespace korvanth
