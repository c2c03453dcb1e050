// The one hash that turns a small index and up to four values into a 32-bit
// context. Left-out values count as 0xFFFFFFFF; their products still enter.
#pragma once

#include <cstdint>

namespace korvanth {

inline constexpr std::uint32_t kHashAbsent = 0xFFFFFFFF;

constexpr std::uint32_t contextHash(std::uint32_t a, std::uint32_t b = kHashAbsent,
                                    std::uint32_t c = kHashAbsent, std::uint32_t d = kHashAbsent,
                                    std::uint32_t e = kHashAbsent) {
  std::uint32_t h = a * 200002979u + b * 30005491u + c * 50004239u + d * 70004807u + e * 110002499u;
  return h ^ (h >> 9) ^ (a >> 2) ^ (b >> 3) ^ (c >> 4) ^ (d >> 5) ^ (e >> 6);
}

}  // namespace korvanth
