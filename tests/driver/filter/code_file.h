// Builds small files that look like x86 code to the executable filter:
// CALL/JMP instructions whose displacements reach chosen positions,
// separated by NOPs. Positions count from file offset 32, as the filter's do.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace korvanth::test {

using Bytes = std::vector<std::uint8_t>;

inline constexpr std::uint8_t kCall = 0xE8;
inline constexpr std::uint8_t kJump = 0xE9;
inline constexpr std::uint8_t kNop = 0x90;
inline constexpr std::size_t kHead = 32;

class CodeFile {
 public:
  // width 2: each instruction is followed by two NOPs, so that its 4-byte
  // reading points far outside the file; width 4: plain 5-byte instructions.
  explicit CodeFile(int width) : width_(width), bytes_(kHead, 0) {}

  std::int64_t position() const { return static_cast<std::int64_t>(bytes_.size() - kHead); }

  // The width of the instructions appended from here on.
  CodeFile& width(int w) {
    width_ = w;
    return *this;
  }

  // `times` instructions `opcode` whose displacement reaches `target`.
  CodeFile& to(std::uint8_t opcode, std::int64_t target, int times = 1) {
    for (int i = 0; i < times; ++i) {
      const auto d = static_cast<std::uint32_t>(target - position());
      bytes_.push_back(opcode);
      for (int b = 0; b < width_; ++b) bytes_.push_back(static_cast<std::uint8_t>(d >> (8 * b)));
      if (width_ == 2) bytes_.insert(bytes_.end(), {kNop, kNop});
    }
    return *this;
  }

  // Instructions alternating between the opcodes, all reaching `target`.
  CodeFile& alternating(std::initializer_list<std::uint8_t> opcodes, std::int64_t target, int times) {
    for (int i = 0; i < times; ++i) to(opcodes.begin()[i % opcodes.size()], target);
    return *this;
  }

  // `count` instructions reaching targets no other instruction reaches.
  CodeFile& distinct(std::uint8_t opcode, int count, std::int64_t firstTarget = 1000) {
    for (int i = 0; i < count; ++i) to(opcode, firstTarget + 3 * i);
    return *this;
  }

  CodeFile& raw(std::initializer_list<std::uint8_t> bytes) {
    bytes_.insert(bytes_.end(), bytes);
    return *this;
  }

  CodeFile& nops(std::size_t count) {
    bytes_.insert(bytes_.end(), count, kNop);
    return *this;
  }

  // The file padded with NOPs to `size` bytes.
  Bytes build(std::size_t size) const {
    Bytes out = bytes_;
    out.resize(size, kNop);
    return out;
  }

 private:
  int width_;
  Bytes bytes_;
};

}  // namespace korvanth::test
