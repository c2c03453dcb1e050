// Binary arithmetic coder over a 32-bit interval with 12-bit probabilities.
// Carries are resolved by deferring bits, so output goes out bit by bit, most
// significant first. The probability of each bit comes from the caller.
#pragma once

#include <cstdint>

#include "coder/byte_stream.h"

namespace korvanth {

// Share of the interval given to a 1: (2p + 1) / 8192, never 0 nor all.
inline std::uint32_t splitPoint(std::uint32_t low, std::uint32_t high, int probability) {
  const std::uint32_t range = high - low;
  const std::uint32_t q = 2 * static_cast<std::uint32_t>(probability) + 1;
  return low + (range >> 13) * q + (((range & 0x1FFF) * q) >> 13);
}

class ArithmeticEncoder {
 public:
  explicit ArithmeticEncoder(ByteSink& out) : out_(out) {}

  void encode(int bit, int probability) {
    const std::uint32_t mid = splitPoint(low_, high_, probability);
    if (bit) {
      high_ = mid;
    } else {
      low_ = mid + 1;
    }
    for (;;) {
      if (high_ < 0x80000000u) {
        writeBit(0);
      } else if (low_ >= 0x80000000u) {
        writeBit(1);
      } else if (low_ >= 0x40000000u && high_ < 0xC0000000u) {
        ++pendingBits_;
        low_ ^= 0x40000000u;
        high_ ^= 0x40000000u;
      } else {
        break;
      }
      low_ <<= 1;
      high_ = (high_ << 1) | 1;
    }
  }

  // Ends the stream; a last partial byte of zero bits is not written.
  void flush() {
    writeBit(low_ != 0 ? 1 : 0);
    if (outByte_ != 0) out_.put(outByte_);
  }

 private:
  void putBit(int b) {
    if (b) outByte_ |= outMask_;
    outMask_ >>= 1;
    if (outMask_ == 0) {
      out_.put(outByte_);
      outByte_ = 0;
      outMask_ = 0x80;
    }
  }
  void writeBit(int b) {
    putBit(b);
    for (; pendingBits_ > 0; --pendingBits_) putBit(1 - b);
  }

  ByteSink& out_;
  std::uint32_t low_ = 0;
  std::uint32_t high_ = 0xFFFFFFFFu;
  std::uint32_t pendingBits_ = 0;
  std::uint8_t outMask_ = 0x80;
  std::uint8_t outByte_ = 0;
};

class ArithmeticDecoder {
 public:
  // Reads the first 32 bits of the stream.
  explicit ArithmeticDecoder(ByteSource& in) : in_(in) {
    for (int i = 0; i < 32; ++i) code_ = (code_ << 1) | readBit();
  }

  int decode(int probability) {
    const std::uint32_t mid = splitPoint(low_, high_, probability);
    int bit;
    if (code_ <= mid) {
      bit = 1;
      high_ = mid;
    } else {
      bit = 0;
      low_ = mid + 1;
    }
    for (;;) {
      std::uint32_t offset;
      if (high_ < 0x80000000u) {
        offset = 0;
      } else if (low_ >= 0x80000000u) {
        offset = 0x80000000u;
      } else if (low_ >= 0x40000000u && high_ < 0xC0000000u) {
        offset = 0x40000000u;
      } else {
        break;
      }
      low_ = (low_ - offset) << 1;
      high_ = ((high_ - offset) << 1) | 1;
      code_ = ((code_ - offset) << 1) | readBit();
    }
    return bit;
  }

 private:
  std::uint32_t readBit() {
    inMask_ >>= 1;
    if (inMask_ == 0) {
      inByte_ = in_.get();
      inMask_ = 0x80;
    }
    return (inByte_ & inMask_) != 0;
  }

  ByteSource& in_;
  std::uint32_t low_ = 0;
  std::uint32_t high_ = 0xFFFFFFFFu;
  std::uint32_t code_ = 0;
  std::uint8_t inMask_ = 1;
  int inByte_ = 0;
};

}  // namespace korvanth
