/*
 * Turns a word number into one to four code bytes by taking off the numbers that shorter codewords
 * cover and splitting the rest into digits, the reverse of parseCodeword.
 */
#include "text/codeword.h"

namespace korvanth {

Codeword codewordFor(std::int32_t wordNumber) {
  auto code = [](std::int32_t d) { return static_cast<std::uint8_t>(kFirstCodeByte + d); };
  const std::int32_t n = wordNumber - 1;
  if (n < kOneByteCodes) return {{code(n)}, 1};
  if (n < kTwoByteEnd) {
    // Number 65 gives n = 64, m = 0 and so the bytes 192, 128.
    const std::int32_t m = n - kOneByteCodes;
    return {{code(kTwoByteLead + m / 64), code(m % 64)}, 2};
  }
  if (n < kThreeByteEnd) {
    const std::int32_t m = n - kTwoByteEnd;
    return {{code(kThreeByteLead + m / 2048), code(kTwoByteLead + m % 2048 / 64), code(m % 64)}, 3};
  }
  const std::int32_t m = n - kThreeByteEnd;
  return {{code(kFourByteLead + m / 32768), code(kThreeByteLead + m % 32768 / 2048), code(kTwoByteLead + m % 2048 / 64),
           code(m % 64)},
          4};
}

}  // namespace korvanth
