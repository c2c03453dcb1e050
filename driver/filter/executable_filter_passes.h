// The rules the executable filter shares between its two directions: where
// candidates are looked for, how the file is split into passes with budgets,
// and how one displacement is converted or restored. Both directions run the
// same passes with the same budgets, so they split the file at the same
// places as long as they classify every candidate alike.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace korvanth::exe {

// Offsets 0..31 are never scanned: they hold the headers of executable formats.
inline constexpr std::int64_t kFirstScannedOffset = 32;
// Offsets before the last 4 bytes are scanned, so every operand lies inside the file.
inline constexpr std::int64_t kUnscannedTail = 4;
// Files of this size or less are never converted.
inline constexpr std::int64_t kUnscannedBytes = kFirstScannedOffset + kUnscannedTail;

inline constexpr std::uint8_t kCallOpcode = 0xE8;
inline constexpr std::uint8_t kJumpOpcode = 0xE9;
inline constexpr int kCallType = 0;
inline constexpr int kJumpType = 1;
inline constexpr int kNotCandidate = -1;

inline constexpr int kTwoBytes = 2;
inline constexpr int kFourBytes = 4;
// 2-byte displacements and targets wrap at 2^16.
inline constexpr std::int64_t kTwoByteRange = 65536;
inline constexpr std::uint64_t kTwoByteMask = 0xFFFF;
inline constexpr std::uint64_t kFourByteMask = 0xFFFFFFFF;

// What the filter converts: the displacement width and the instruction types.
struct FilterSettings {
  int width = kFourBytes;  // kTwoBytes or kFourBytes
  bool calls = false;      // CALL (E8) displacements are converted
  bool jumps = false;      // JMP (E9) displacements are converted

  bool converts(int type) const { return type == kCallType ? calls : jumps; }
  bool operator==(const FilterSettings&) const = default;
};

inline int candidateType(std::uint8_t byte) {
  if (byte == kCallOpcode) return kCallType;
  if (byte == kJumpOpcode) return kJumpType;
  return kNotCandidate;
}

// Number of scanned positions L of a file of n bytes; position p is offset p + 32.
inline std::int64_t scannedPositions(std::size_t n) {
  return static_cast<std::int64_t>(n) > kUnscannedBytes ? static_cast<std::int64_t>(n) - kUnscannedBytes : 0;
}

// The scanned part of a file seen by position. Reads at p < L with their
// operand stay inside the file for either width.
template <class Byte>
class CodeView {
 public:
  explicit CodeView(std::span<Byte> file)
      : positions_(scannedPositions(file.size())) {
    code_ = positions_ > 0 ? file.data() + kFirstScannedOffset : file.data();
  }

  std::int64_t positions() const { return positions_; }
  std::uint8_t byte(std::int64_t p) const { return code_[p]; }
  std::uint8_t opcode(std::int64_t p) const { return code_[p]; }
  std::uint32_t operand(std::int64_t p, int width) const {
    std::uint32_t value = 0;
    for (int i = width; i >= 1; --i) value = (value << 8) | code_[p + i];
    return value;
  }
  void storeOperand(std::int64_t p, int width, std::uint32_t value) const {
    for (int i = 1; i <= width; ++i, value >>= 8) code_[p + i] = static_cast<std::uint8_t>(value);
  }

 private:
  std::int64_t positions_;
  Byte* code_;
};

// One pass of the scan from `pos` with `budget` >= 1 byte positions. Every
// position read costs 1; `visit(p)` says whether the byte at p is a candidate
// the pass converts, and a converted candidate also costs its operand, which
// is skipped (when the budget cannot pay for it the pass ends behind it).
// Returns the position the next pass starts at.
template <class Visit>
std::int64_t runScanPass(std::int64_t pos, std::int64_t budget, int width, Visit&& visit) {
  for (;;) {
    if (visit(pos)) {
      pos += 1 + width;
      if (budget <= width) return pos;
      budget -= width;
    } else {
      ++pos;
    }
    if (--budget == 0) return pos;
  }
}

// The 2-byte pass with range tests exists while L < 2^16; it covers the
// positions whose every 2-byte target could still be told inside or outside.
inline bool hasRangedPass(std::int64_t positions) { return positions < kTwoByteRange; }
inline std::int64_t rangedPassBudget(std::int64_t positions) {
  return std::min(kTwoByteRange - positions, positions);
}

// The forward rule with range tests (2-byte pass A with kTwoByteMask, the
// 4-byte pass with kFourByteMask): a target inside the file is stored as it
// is, one shortly past its end is folded below 0, anything else is left.
enum class TargetKind { Inside, Outside, Left };
struct Conversion {
  TargetKind kind;
  std::uint32_t stored;  // the value the operand will hold (unused when left)
};

inline Conversion convertRanged(std::uint32_t d, std::int64_t p, std::int64_t positions, std::uint64_t mask) {
  const auto up = static_cast<std::uint64_t>(p);
  const auto length = static_cast<std::uint64_t>(positions);
  const std::uint64_t t = (d + up) & mask;
  if (t < length) return {TargetKind::Inside, static_cast<std::uint32_t>(t)};
  if (t < ((up + length) & mask)) return {TargetKind::Outside, static_cast<std::uint32_t>((t - up - length) & mask)};
  return {TargetKind::Left, d};
}

// The inverse of convertRanged: the displacement back, or nothing when the
// stored value is one the forward rule leaves. Both rules treat the same set
// of values as converted, so a left operand stays left.
inline std::optional<std::uint32_t> restoreRanged(std::uint32_t s, std::int64_t p, std::int64_t positions,
                                                  std::uint64_t mask) {
  const auto up = static_cast<std::uint64_t>(p);
  const auto length = static_cast<std::uint64_t>(positions);
  if (s < length) return static_cast<std::uint32_t>((s - up) & mask);
  if (((s + up) & mask) < up) return static_cast<std::uint32_t>((s + length) & mask);
  return std::nullopt;
}

// 2-byte pass B converts every candidate.
inline std::uint32_t convertPlain(std::uint32_t d, std::int64_t p) {
  return static_cast<std::uint32_t>((d + static_cast<std::uint64_t>(p)) & kTwoByteMask);
}
inline std::uint32_t restorePlain(std::uint32_t s, std::int64_t p) {
  return static_cast<std::uint32_t>((s - static_cast<std::uint64_t>(p)) & kTwoByteMask);
}

// The positions the inverse must leave alone, read from the list's 3-byte
// deltas (the first from position 0, each next from the previous one).
class ExceptionCursor {
 public:
  static constexpr int kDeltaBytes = 3;

  ExceptionCursor() = default;  // no exceptions
  explicit ExceptionCursor(std::span<const std::uint8_t> deltas);

  // True when p is the next exception position; the cursor then moves on.
  bool take(std::int64_t p);

 private:
  std::int64_t readDelta(std::size_t index) const;

  std::span<const std::uint8_t> deltas_;
  std::size_t next_ = 0;        // index of the next unread delta
  std::int64_t position_ = -1;  // the next exception position, -1 when none is left
};

// Converts the displacements of a whole file in place.
void convertCode(std::span<std::uint8_t> file, const FilterSettings& settings);

// Restores them in place, leaving the candidates at exception positions.
void restoreCode(std::span<std::uint8_t> file, const FilterSettings& settings, ExceptionCursor& exceptions);

}  // namespace korvanth::exe
