// 64-bit content digests (XXH64, seed 0) of the files in an archive and of
// the dictionary a run used. The archive's first line carries them so that
// extraction can tell damaged contents, or a different dictionary, from a
// good result. Not on the per-bit path: digests are taken over whole buffers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>

namespace korvanth {

// A digest fed in pieces: the value of any split of a byte string equals the
// value of the whole string in one piece.
class FileDigest {
 public:
  FileDigest();
  void update(std::span<const std::uint8_t> bytes);
  // The digest of everything fed so far; more may be fed afterwards.
  std::uint64_t value() const;

 private:
  // Holds the hash state without exposing the hash library's header to every
  // includer; its size and alignment are checked where the state is used.
  static constexpr std::size_t kStateBytes = 88;
  alignas(8) unsigned char state_[kStateBytes];
};

// The digest of `bytes` in one call.
std::uint64_t digestOf(std::span<const std::uint8_t> bytes);

// The digest of everything from the current position of `in` to its end,
// read in chunks; nothing when a read fails.
std::optional<std::uint64_t> digestOfStream(std::FILE* in);
// The digest of the file at `path`; nothing when it cannot be opened or read.
std::optional<std::uint64_t> digestOfFile(const std::string& path);

// The 16 lower-case hex digits of a digest, as the archive header writes it.
std::string digestText(std::uint64_t digest);

}  // namespace korvanth
