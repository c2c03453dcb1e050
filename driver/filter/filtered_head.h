// How the driver splits a file's filtered form for the coder: the mode byte,
// and for a mode that carries an exception list the two bytes of its count,
// are coded one by one; the rest goes through the text transform.
#pragma once

#include <cstdint>

namespace korvanth {

// Files shorter than this are never filtered.
inline constexpr std::int64_t kMinFilteredSize = 3;
// Bytes of one exception entry in the filtered form.
inline constexpr std::int64_t kExceptionEntryBytes = 3;

// Even modes other than 0 are followed by a 16-bit exception count.
constexpr bool hasExceptionCount(int mode) { return mode != 0 && mode % 2 == 0; }

// The mode byte, plus the count when there is one.
constexpr int filteredHeadBytes(int mode) { return hasExceptionCount(mode) ? 3 : 1; }

}  // namespace korvanth
