// The coder level alone, for the tests and benchmarks of the coded stream
// itself (its bytes, its length, where it ends): bytes through one main
// stream encoder and decoder in memory, without the archive, the text
// transform or the filter around them. Whatever goes through a whole run
// belongs to archive_round_trip.h instead.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace korvanth::test {

// The main stream of `data` coded at `level`, flushed.
std::vector<std::uint8_t> encodeMainStream(std::span<const std::uint8_t> data, int level = 0);

// The first `size` bytes decoded from `stream` at `level`.
std::vector<std::uint8_t> decodeMainStream(std::span<const std::uint8_t> stream, std::size_t size, int level = 0);

}  // namespace korvanth::test
