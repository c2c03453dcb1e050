// Codewords: a word number as one to four code bytes (128..255). The digit
// of a code byte (byte - 128) tells its place: 0..63 ends every codeword,
// 64..95 leads a 2-byte one, 96..111 a 3-byte one, 112..127 a 4-byte one.
#pragma once

#include <cstdint>

namespace korvanth {

inline constexpr int kFirstCodeByte = 128;
inline constexpr int kFinalDigits = 64;                        // digits 0..63
inline constexpr int kTwoByteLead = 64, kThreeByteLead = 96, kFourByteLead = 112;
inline constexpr std::int32_t kOneByteCodes = 64;
inline constexpr std::int32_t kTwoByteEnd = 64 + 2048;          // numbers below use at most 2 bytes
inline constexpr std::int32_t kThreeByteEnd = 64 + 2048 + 32768; // ... at most 3 bytes

struct Codeword {
  std::uint8_t bytes[4];
  int length;
};

// The code bytes of word number `wordNumber` (1 .. kMaxWordNumbers - 1).
Codeword codewordFor(std::int32_t wordNumber);

// Parses a codeword whose first byte has been read; `nextByte()` supplies
// the following bytes (below 128 counts as digit 0; -1 = the input ended).
// Returns the word number, or -1 when the input ended inside the codeword.
// `badFourthByte` is set when a fourth byte is not a final byte.
template <class NextByte>
std::int32_t parseCodeword(int firstByte, NextByte&& nextByte, bool& badFourthByte) {
  auto digit = [](int b) { return b >= kFirstCodeByte ? b - kFirstCodeByte : 0; };
  badFourthByte = false;
  const int d1 = digit(firstByte);
  if (d1 < kTwoByteLead) return d1 + 1;
  std::int32_t acc = d1 < kThreeByteLead  ? (d1 - kTwoByteLead) * 64
                     : d1 < kFourByteLead ? (d1 - kThreeByteLead) * 2048
                                          : (d1 - kFourByteLead) * 32768;
  const int b2 = nextByte();
  if (b2 < 0) return -1;
  const int d2 = digit(b2);
  if (d2 < kFinalDigits) return acc + d2 + kOneByteCodes + 1;
  acc += d2 < kThreeByteLead ? 64 * (d2 - kTwoByteLead) : 2048 * (d2 - kThreeByteLead);
  const int b3 = nextByte();
  if (b3 < 0) return -1;
  const int d3 = digit(b3);
  if (d3 < kFinalDigits) return acc + d3 + kTwoByteEnd + 1;
  if (d3 < kThreeByteLead) acc += 64 * (d3 - kTwoByteLead);
  const int b4 = nextByte();
  if (b4 < 0) return -1;
  const int d4 = digit(b4);
  if (d4 < kFinalDigits) acc += d4;
  else badFourthByte = true;
  return acc + kThreeByteEnd + 1;
}

}  // namespace korvanth
