/*
 * Codes line-break decisions and mode bits into a byte stream by narrowing a range, and decodes
 * them by following the same narrowing. Each decision splits the range by the model's two counts
 * for its cell, then normalises, then updates the model. Encoder and decoder must make the same
 * calls in the same order, model resets included, or their ranges and counts drift apart. The
 * encoder's stream leaves through finishTrailer, and the two functions at the end find and check
 * it for the decoder.
 */
#include "text/line_break_side_coder.h"

#include "text/text_transform_error.h"

namespace korvanth {
namespace {

constexpr std::uint32_t kTopValue = 1u << 24;  // below this the range is shifted out a byte
constexpr std::uint64_t kCarryBit = std::uint64_t{1} << 32;
constexpr std::uint64_t kFirstPendingValue = 0xFF000000u;
constexpr int kFlushShifts = 5;
constexpr int kStartBytes = 5;  // the encoder's leading cache byte and four bytes of low
constexpr int kLengthBytes = 4;

void putLength32(std::vector<std::uint8_t>& out, std::uint32_t n) {
  for (int i = 0; i < kLengthBytes; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
}

[[noreturn]] void sideStreamCorrupted() { throw TextTransformError(kCorruptedSideStreamMessage, TextTransformError::Reason::CorruptedSideStream); }

}  // namespace

LineBreakSideEncoder::LineBreakSideEncoder() { out_.reserve(kInitialCapacity); }

void LineBreakSideEncoder::codeDecision(int cell, bool lineBreak) {
  ++symbols_;
  const std::uint32_t a = static_cast<std::uint32_t>(model_.spaceCount(cell));
  const std::uint32_t b = static_cast<std::uint32_t>(model_.breakCount(cell));
  // The remainder of this division is dropped from the range, so the decoder has to divide in the
  // same way. With counts 1 and 1, each outcome gets half.
  const std::uint32_t r = range_ / (a + b);
  if (lineBreak) {
    low_ += std::uint64_t{a} * r;
    range_ = b * r;
  } else {
    range_ = a * r;
  }
  normalise();
  // The update follows the coding because the decoder knows the decision only after decoding it
  // with the old counts.
  model_.update(cell, lineBreak);
}

void LineBreakSideEncoder::codeMode(int mode) {
  ++symbols_;
  const std::uint32_t half = range_ >> 1;
  // The lone-LF mode takes the upper half of the range and CR LF the lower; no model is involved.
  if (mode == kModeLf) low_ += half;
  range_ = half;
  normalise();
}

void LineBreakSideEncoder::normalise() {
  while (range_ < kTopValue) {
    shiftLow();
    range_ <<= 8;
  }
}

// Moves the top byte of low out, holding it back while a later carry could still change it. A byte
// of 0xFF would pass a carry on, so such bytes are only counted. With cache 0x12 and two pending
// bytes, a carry writes 13 00 00; without one, 12 FF FF is written.
void LineBreakSideEncoder::shiftLow() {
  if (low_ < kFirstPendingValue || low_ >= kCarryBit) {
    const auto carry = static_cast<std::uint8_t>(low_ >> 32);
    out_.push_back(static_cast<std::uint8_t>(cache_ + carry));
    for (; pendingFF_ > 0; --pendingFF_) out_.push_back(static_cast<std::uint8_t>(0xFF + carry));
    cache_ = static_cast<std::uint8_t>(low_ >> 24);
  } else {
    ++pendingFF_;
  }
  low_ = (low_ & (kTopValue - 1)) << 8;
}

std::vector<std::uint8_t> LineBreakSideEncoder::finishTrailer() {
  std::vector<std::uint8_t> trailer;
  if (symbols_ == 0) {
    putLength32(trailer, 0);
    return trailer;
  }
  // Four shifts empty low; the fifth then meets low = 0, which releases the last cached byte and
  // any pending ones.
  for (int i = 0; i < kFlushShifts; ++i) shiftLow();
  trailer.reserve(out_.size() + kLengthBytes);
  trailer.assign(out_.begin(), out_.end());
  putLength32(trailer, static_cast<std::uint32_t>(out_.size()));
  return trailer;
}

void LineBreakSideDecoder::start(std::vector<std::uint8_t> stream) {
  in_ = std::move(stream);
  readPos_ = 0;
  code_ = 0;
  range_ = 0xFFFFFFFFu;
  model_.reset();
  if (in_.empty()) return;
  if (in_.size() < static_cast<std::size_t>(kStartBytes)) sideStreamCorrupted();
  // Five bytes go into a 32-bit code, so the first, the encoder's initial cache byte, is shifted
  // out again.
  for (int i = 0; i < kStartBytes; ++i) code_ = (code_ << 8) | nextByte();
}

std::uint8_t LineBreakSideDecoder::nextByte() {
  if (readPos_ >= in_.size()) sideStreamCorrupted();
  return in_[readPos_++];
}

void LineBreakSideDecoder::normalise() {
  while (range_ < kTopValue) {
    code_ = (code_ << 8) | nextByte();
    range_ <<= 8;
  }
}

bool LineBreakSideDecoder::decodeDecision(int cell) {
  const std::uint32_t a = static_cast<std::uint32_t>(model_.spaceCount(cell));
  const std::uint32_t b = static_cast<std::uint32_t>(model_.breakCount(cell));
  const std::uint32_t r = range_ / (a + b);
  // Spaces own the first a * r values of the range, so a quotient of at least a means a line
  // break.
  const bool lineBreak = code_ / r >= a;
  if (lineBreak) {
    code_ -= a * r;
    range_ = b * r;
  } else {
    range_ = a * r;
  }
  normalise();
  model_.update(cell, lineBreak);
  return lineBreak;
}

int LineBreakSideDecoder::decodeMode() {
  const std::uint32_t half = range_ >> 1;
  int mode = kModeCrLf;
  if (code_ >= half) {
    code_ -= half;
    mode = kModeLf;
  }
  range_ = half;
  normalise();
  return mode;
}

std::uint32_t sideStreamLengthInTrailer(std::span<const std::uint8_t> lengthField, std::int64_t archiveLength) {
  static_assert(kSideLengthFieldBytes == kLengthBytes);
  if (archiveLength < kLengthBytes || lengthField.size() != static_cast<std::size_t>(kLengthBytes)) return 0;
  std::uint32_t length = 0;
  for (int i = kLengthBytes - 1; i >= 0; --i) length = (length << 8) | lengthField[static_cast<std::size_t>(i)];
  // For an archive of 100 bytes, a length of 100 or more counts as no side stream, 97 to 99 are
  // rejected as overlapping, and 96 is the largest accepted.
  if (length == 0 || length >= archiveLength) return 0;
  // A block that overlaps its own length field cannot be read.
  if (length + std::int64_t{kLengthBytes} > archiveLength) sideStreamCorrupted();
  if (length < static_cast<std::uint32_t>(kStartBytes)) sideStreamCorrupted();
  return length;
}

std::vector<std::uint8_t> checkedSideStream(std::span<const std::uint8_t> stream, std::uint32_t expectedLength) {
  if (stream.size() != expectedLength) sideStreamCorrupted();
  return {stream.begin(), stream.end()};
}

}  // namespace korvanth
