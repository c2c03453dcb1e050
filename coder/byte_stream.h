// Buffered byte output and input for the coders. A sink writes to a file or
// keeps everything in memory; a source reads a file or memory up to a fixed
// end and then supplies zeros, as the coded stream defines.
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "model/primitives/byte_channels.h"

namespace korvanth {

// A write to the archive or an output file failed (disk full, I/O error).
class WriteError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The decoder ran further past the end of the coded stream than any valid
// stream needs: the archive is damaged or truncated.
class DamagedStream : public std::runtime_error {
 public:
  DamagedStream() : std::runtime_error("damaged stream") {}
};

// Where a sink's bytes go when they leave neither to a file nor to memory.
class ByteWriter {
 public:
  // False when the bytes could not be taken.
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;

 protected:
  ~ByteWriter() = default;
};

// Where a source reads from when it is neither a file stream nor memory.
class ByteReader {
 public:
  // Copies up to into.size() bytes from `offset`; fewer only at the end.
  virtual std::size_t readAt(std::int64_t offset, std::span<std::uint8_t> into) = 0;

 protected:
  ~ByteReader() = default;
};

// A ByteOutput too, for the layers that write bytes without knowing where
// to; it is final, so that the coder's calls through ByteSink& stay direct.
class ByteSink final : public ByteOutput {
 public:
  // In memory: every byte stays in bytes().
  ByteSink() = default;
  // To a file, through a buffer; `name` appears in error messages.
  ByteSink(std::FILE* file, std::string name) : file_(file), name_(std::move(name)) { buffer_.reserve(kBufferSize); }
  // To `writer`, through a buffer.
  ByteSink(ByteWriter& writer, std::string name) : writer_(&writer), name_(std::move(name)) {
    buffer_.reserve(kBufferSize);
  }
  ByteSink(const ByteSink&) = delete;
  ByteSink& operator=(const ByteSink&) = delete;

  void put(std::uint8_t b) override {
    buffer_.push_back(b);
    if ((file_ != nullptr || writer_ != nullptr) && buffer_.size() >= kBufferSize) drain();
  }
  void write(std::span<const std::uint8_t> bytes);
  // Room for `bytes` in an in-memory sink, so that it is not grown by doubling.
  void reserve(std::size_t bytes) { buffer_.reserve(bytes); }

  // Bytes written so far, buffered or not.
  std::int64_t written() const { return drained_ + static_cast<std::int64_t>(buffer_.size()); }
  // Writes out the buffer; throws WriteError when the file refuses it.
  void drain();
  // The whole output of an in-memory sink.
  const std::vector<std::uint8_t>& bytes() const { return buffer_; }
  // The same, handed over; the sink is left empty.
  std::vector<std::uint8_t> takeBytes() { return std::exchange(buffer_, {}); }

 private:
  static constexpr std::size_t kBufferSize = 1 << 16;
  std::FILE* file_ = nullptr;
  ByteWriter* writer_ = nullptr;
  std::string name_;
  std::vector<std::uint8_t> buffer_;
  std::int64_t drained_ = 0;
};

class ByteSource {
 public:
  // Reads bytes [begin, end) of memory.
  explicit ByteSource(std::span<const std::uint8_t> bytes);
  // Reads the file from its current offset `begin` up to offset `end`.
  ByteSource(std::FILE* file, std::int64_t begin, std::int64_t end);
  // Reads bytes [begin, end) of `reader`.
  ByteSource(ByteReader& reader, std::int64_t begin, std::int64_t end);

  // The next byte, or 0 at and past the end. Reading more than
  // kMaxBytesPastEnd bytes past the end throws DamagedStream.
  int get() {
    if (next_ < limit_) return *next_++;
    return refill();
  }

  // Offset reached, counting the zeros supplied past the end.
  std::int64_t offset() const;

  // A decoder reads 32 bits ahead, and the encoder's flush drops at most one
  // all-zero byte: a valid stream never needs more than this past its end.
  static constexpr int kMaxBytesPastEnd = 5;

 private:
  int refill();

  std::FILE* file_ = nullptr;
  ByteReader* reader_ = nullptr;
  std::vector<std::uint8_t> buffer_;
  const std::uint8_t* next_ = nullptr;
  const std::uint8_t* limit_ = nullptr;
  std::int64_t bufferStart_ = 0;  // offset of *buffer start
  std::int64_t end_ = 0;
  std::int64_t pastEnd_ = 0;
};

}  // namespace korvanth
