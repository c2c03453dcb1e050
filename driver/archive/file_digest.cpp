/*
 * Computes XXH64 digests with one fixed seed, over a buffer, in pieces or from a stream, so the
 * same bytes give the same value whichever way they are fed. The file functions build on
 * FileDigest, and failures to open or read come back as an empty optional.
 */
#include "driver/archive/file_digest.h"

#include <memory>
#include <new>
#include <vector>

// Header-only use of the hash: the functions are compiled into this file, so
// the program links no hash library and stays one static file.
#define XXH_INLINE_ALL
#include <xxhash.h>

namespace korvanth {

namespace {

constexpr std::size_t kChunkBytes = std::size_t{1} << 16;
constexpr std::uint64_t kSeed = 0;

}  // namespace

static_assert(sizeof(XXH64_state_t) == 88, "FileDigest::kStateBytes must match the hash state");
static_assert(alignof(XXH64_state_t) <= 8, "FileDigest's state storage is 8-byte aligned");

// Creates the hash state inside the object's own byte array, so a digest needs no heap memory.
FileDigest::FileDigest() { XXH64_reset(new (state_) XXH64_state_t, kSeed); }

void FileDigest::update(std::span<const std::uint8_t> bytes) {
  // An empty span may carry a null pointer, which is kept from the library.
  if (bytes.empty()) return;
  XXH64_update(std::launder(reinterpret_cast<XXH64_state_t*>(state_)), bytes.data(), bytes.size());
}

std::uint64_t FileDigest::value() const {
  return XXH64_digest(std::launder(reinterpret_cast<const XXH64_state_t*>(state_)));
}

std::uint64_t digestOf(std::span<const std::uint8_t> bytes) {
  return XXH64(bytes.empty() ? nullptr : bytes.data(), bytes.size(), kSeed);
}

std::optional<std::uint64_t> digestOfStream(std::FILE* in) {
  if (in == nullptr) return std::nullopt;
  std::vector<std::uint8_t> chunk(kChunkBytes);
  FileDigest digest;
  for (;;) {
    const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), in);
    digest.update(std::span<const std::uint8_t>(chunk.data(), got));
    // A short read means the end or an error, and ferror below tells which. A file of exactly
    // 65536 bytes takes a second read, of 0 bytes.
    if (got < chunk.size()) break;
  }
  if (std::ferror(in)) return std::nullopt;
  return digest.value();
}

std::optional<std::uint64_t> digestOfFile(const std::string& path) {
  const std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!in) return std::nullopt;
  return digestOfStream(in.get());
}

std::string digestText(std::uint64_t digest) {
  constexpr char kHexDigits[] = "0123456789abcdef";
  std::string text(16, '0');
  // Fills from the right, four bits a step, so leading zeros remain: 0x1f gives fourteen zeros and
  // then "1f".
  for (int i = 15; i >= 0; --i, digest >>= 4) text[static_cast<std::size_t>(i)] = kHexDigits[digest & 15];
  return text;
}

}  // namespace korvanth
