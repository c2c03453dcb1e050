// The word list of the text transform: words numbered from 1 in file order,
// a 2^20-slot hash index with three probes per word, lookup by text and
// access by number. Built once per run from the dictionary file's bytes.
//
// Stored compactly, since it lives beside the model tables for the whole
// run: the words back to back (a word's length is the distance to the next
// word's start), and the hash index as an occupancy bit per slot plus the
// numbers of the occupied slots in slot order. About 1.3 MB for the
// shipped list instead of 10 MB for plain arrays of pointers and slots.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "model/primitives/run_messages.h"

namespace korvanth {

// Size of the codeword space: 64 + 2048 + 32768 + 524288 numbers.
inline constexpr std::int32_t kMaxWordNumbers = 559168;
// Lengths are stored in one byte, so no dictionary word is longer.
inline constexpr int kMaxDictionaryWordLength = 255;

// Running hash of a word, extended one byte at a time.
inline std::uint32_t extendDictionaryHash(std::uint32_t h, std::uint8_t b) { return h * 23u + b; }
std::uint32_t dictionaryHash(std::span<const std::uint8_t> word);

class WordDictionary {
 public:
  static constexpr int kHashBits = 20;
  static constexpr std::uint32_t kHashMask = (1u << kHashBits) - 1;

  WordDictionary();

  // Reads the words of a dictionary file's content; progress and warnings go
  // to `messages` (nullptr: silent). Replaces any earlier content.
  void load(std::span<const std::uint8_t> content, RunMessages* messages);

  // The number of the word, or 0 when it is absent or beyond the codeword space.
  std::int32_t findWord(std::span<const std::uint8_t> word) const;
  // The same, with the word's hash already computed.
  std::int32_t findWord(std::span<const std::uint8_t> word, std::uint32_t hash) const;

  // True for 1 up to the last number the load assigned.
  bool isAssigned(std::int32_t wordNumber) const { return wordNumber >= 1 && wordNumber <= lastWordNumber_; }
  // The text of an assigned word.
  std::span<const std::uint8_t> wordText(std::int32_t wordNumber) const;

  // Bytes held by the loaded word list and its index.
  std::size_t memoryBytes() const;

  // Results of the last load, for its messages and for tests.
  std::int32_t nextWordNumber() const { return nextWordNumber_; }
  std::int32_t lastWordNumber() const { return lastWordNumber_; }
  int collisions() const { return collisions_; }
  int skippedLongWords() const { return skippedLongWords_; }

 private:
  static constexpr std::size_t kSlots = std::size_t{1} << kHashBits;
  static constexpr int kBitsPerWord = 64;

  // Stores the word under nextWordNumber_ if one of its probe slots is free;
  // records the slot it took in `slotOfWord`.
  bool insert(std::span<const std::uint8_t> word, std::vector<std::uint32_t>& slotOfWord);
  // Builds slotRank_ and slotWords_ from the occupancy bits.
  void buildIndex(const std::vector<std::uint32_t>& slotOfWord);
  bool occupied(std::uint32_t slot) const { return (occupied_[slot / kBitsPerWord] >> (slot % kBitsPerWord)) & 1u; }
  // The number of occupied slots before `slot`.
  std::uint32_t rank(std::uint32_t slot) const;

  std::vector<std::uint8_t> text_;         // all stored words back to back
  std::vector<std::uint32_t> wordStart_;   // by word number, then one past the last word; entry 0 unused
  std::vector<std::uint64_t> occupied_;    // one bit per hash slot
  std::vector<std::uint32_t> slotRank_;    // occupied slots before each word of occupied_
  std::vector<std::int32_t> slotWords_;    // the word number of each occupied slot, in slot order
  std::int32_t nextWordNumber_ = 1;
  std::int32_t lastWordNumber_ = 0;
  int collisions_ = 0;
  int skippedLongWords_ = 0;
};

}  // namespace korvanth
