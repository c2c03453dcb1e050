// Shared pieces of the fuzz targets: a private working folder with a
// dictionary, a reader that takes parameters off the front of an input, and
// the byte state of one stream stepped bit by bit as the coder steps it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/primitives/coding_state.h"
#include "model/primitives/table_memory.h"
#include "model/primitives/weight_mixer.h"

namespace korvanth::fuzz {

using Bytes = std::vector<std::uint8_t>;

// Stops the target with a message when a property it checks does not hold.
[[noreturn]] void fail(const char* what);
inline void check(bool holds, const char* what) {
  if (!holds) fail(what);
}

// A folder of this process's own, made the current folder on the first
// call; a run leaves its files there.
const std::string& privateFolder();

// A dictionary file in the private folder: the common words of English text
// first (so that text inputs get transformed), then made-up words up to
// `words` in all, so that codewords of every length occur.
std::string dictionaryFile(int words);

// Words enough for codewords of all four lengths.
inline constexpr int kFullDictionaryWords = 36000;
// Few words, for targets that load the dictionary on every run.
inline constexpr int kSmallDictionaryWords = 2400;

// Removes every file of the private folder (what a run left behind).
void clearPrivateFolder();

// Parameters taken off the front of the input; zeros once it is used up.
class InputReader {
 public:
  explicit InputReader(std::span<const std::uint8_t> data) : data_(data) {}
  std::uint8_t byte() { return next_ < data_.size() ? data_[next_++] : 0; }
  std::uint32_t number(int bytes);
  std::span<const std::uint8_t> rest() const { return data_.subspan(next_ < data_.size() ? next_ : data_.size()); }
  std::span<const std::uint8_t> take(std::size_t count);

 private:
  std::span<const std::uint8_t> data_;
  std::size_t next_ = 0;
};

// The byte state of one stream, advanced one bit at a time as the per-bit
// step advances it; the models under test read it after each bit.
class BitFeeder {
 public:
  // `startPosition` bytes are taken as already coded (zeros), so that the
  // positions of an input can lie anywhere in a long run; `format` chooses
  // the archive format's rules.
  explicit BitFeeder(std::int64_t startPosition, int level = 0, int format = 1);

  CodingState& state() { return state_; }
  TableMemory& memory() { return memory_; }
  void advance(int bit);

 private:
  FormatRules rules_;
  TableMemory memory_;
  std::uint8_t* history_;
  CodingState state_;
};

// Codes `bytes` bit by bit: the feeder takes the bit, the mixer learns it,
// `addInputs()` lets a model add its inputs and check them, and the mixer
// predicts the next bit from one weight set.
template <class AddInputs>
void codeBits(std::span<const std::uint8_t> bytes, BitFeeder& feeder, WeightMixer& mixer, AddInputs addInputs) {
  for (const std::uint8_t byte : bytes) {
    for (int i = 7; i >= 0; --i) {
      const int bit = (byte >> i) & 1;
      feeder.advance(bit);
      mixer.update(bit);
      addInputs();
      mixer.selectSet(0, 1);
      mixer.predict();
    }
  }
}

// Largest start position a feeder takes: room for any input after it
// before the 32-bit byte count would wrap.
inline constexpr std::int32_t kMaxStartPosition = 0x7FF00000;

// Where a model fuzzer's run stands, from the 4 bytes that begin its input:
// with the top bit clear, format 1 from a position below kMaxStartPosition;
// with it set, format 2 from near 2^32, so that its positions pass 32 bits.
struct RunStart {
  std::int64_t position;
  int format;
};
inline RunStart runStartFrom(std::uint64_t number) {
  const auto position = static_cast<std::int64_t>((number & 0x7FFFFFFF) % kMaxStartPosition);
  if ((number & 0x80000000u) == 0) return {position, 1};
  return {(std::int64_t{1} << 32) - kMaxStartPosition / 2 + position, 2};
}

}  // namespace korvanth::fuzz
