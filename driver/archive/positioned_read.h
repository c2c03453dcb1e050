// Reading a file by position: as many bytes as asked for, past interrupted
// and partial reads, fewer only at the end of the file or on an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace korvanth {

// Copies up to into.size() bytes from `offset` of `fd`; sets `failed` when a
// read fails (rather than meets the end of the file).
std::size_t readAtOffset(int fd, std::int64_t offset, std::span<std::uint8_t> into, bool& failed);

}  // namespace korvanth
