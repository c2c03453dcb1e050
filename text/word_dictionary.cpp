/*
 * Loads a word list, numbers the words and answers lookups by text or by number. Loading cuts the
 * content at terminators, claims a hash slot for each stored word and appends its bytes and start
 * offset, then turns the claimed slots into a rank index once no more words can arrive. A text
 * lookup follows the same probe order as loading, maps the slot to a word number through that
 * index, and compares the bytes.
 */
#include "text/word_dictionary.h"

#include <algorithm>
#include <bit>

namespace korvanth {
namespace {

// A word is a run of bytes above this value; each byte up to it ends a word.
constexpr std::uint8_t kLastTerminator = 32;
constexpr std::uint8_t kCarriageReturn = 13;
// Strides of the second and third probe, multiplied by the word length.
constexpr std::uint32_t kSecondProbeStride = 37;
constexpr std::uint32_t kThirdProbeStride = 1369;
constexpr int kProbes = 3;

struct ProbeSlots {
  std::uint32_t slot[kProbes];
};

// With h = 1000 and length 5 the probes are 1000, 1185 and 7845; the mask wraps them round the end
// of the table.
ProbeSlots probeSlots(std::uint32_t h, std::size_t length) {
  const auto n = static_cast<std::uint32_t>(length);
  return {{h & WordDictionary::kHashMask, (h + kSecondProbeStride * n) & WordDictionary::kHashMask,
           (h + kThirdProbeStride * n) & WordDictionary::kHashMask}};
}

}  // namespace

std::uint32_t dictionaryHash(std::span<const std::uint8_t> word) {
  std::uint32_t h = 0;
  for (std::uint8_t b : word) h = extendDictionaryHash(h, b);
  return h;
}

WordDictionary::WordDictionary() = default;

void WordDictionary::load(std::span<const std::uint8_t> content, RunMessages* messages) {
  // Every word needs a terminator, so this bounds the number of words; with
  // the arrays reserved once, loading leaves no grown-out copies behind.
  const auto terminators = static_cast<std::size_t>(
      std::count_if(content.begin(), content.end(), [](std::uint8_t b) { return b <= kLastTerminator; }));
  const std::size_t maxWords = std::min(terminators, static_cast<std::size_t>(kMaxWordNumbers)) + 2;
  text_.clear();
  text_.reserve(content.size() - terminators);
  wordStart_.clear();
  wordStart_.reserve(maxWords);
  wordStart_.push_back(0);
  occupied_.assign(kSlots / kBitsPerWord, 0);
  std::vector<std::uint32_t> slotOfWord;
  slotOfWord.reserve(maxWords);
  slotOfWord.push_back(0);
  nextWordNumber_ = 1;
  lastWordNumber_ = 0;
  collisions_ = 0;
  skippedLongWords_ = 0;

  std::size_t pos = 0;
  const std::size_t size = content.size();
  while (true) {
    const std::size_t start = pos;
    while (pos < size && content[pos] > kLastTerminator) ++pos;
    if (pos >= size) break;  // text after the last terminator does not count
    const auto word = content.subspan(start, pos - start);
    const bool carriageReturn = content[pos] == kCarriageReturn;
    ++pos;
    // Without this the LF would close an empty word, and the first of those would take a number
    // and shift the later ones.
    if (carriageReturn && pos < size) ++pos;  // CR LF ends one word, not two

    if (word.size() > static_cast<std::size_t>(kMaxDictionaryWordLength)) {
      ++skippedLongWords_;
      continue;
    }
    // A word that finds no slot uses up no number, so the numbers stay consecutive and can differ
    // from line positions.
    if (!insert(word, slotOfWord)) {
      ++collisions_;
      continue;
    }
    lastWordNumber_ = nextWordNumber_;
    // Full at 559168: the counter steps back and loading stops, with that last word stored though
    // findWord does not return its number.
    if (++nextWordNumber_ > kMaxWordNumbers) {
      --nextWordNumber_;
      break;
    }
  }
  // Gives the last word an end, since wordText measures each word up to the next start.
  wordStart_.push_back(static_cast<std::uint32_t>(text_.size()));
  buildIndex(slotOfWord);

  if (messages == nullptr) return;
  if (skippedLongWords_ > 0)
    sendMessage(messages, "warning: %d dictionary words longer than %d bytes skipped\n", skippedLongWords_,
                 kMaxDictionaryWordLength);
  if (collisions_ >= 2) sendMessage(messages, "warning: hash collisions=%d\n", collisions_);
  sendMessage(messages, "- loaded dictionary %d/%d words\n", nextWordNumber_, kMaxWordNumbers);
}

// Words are numbered in the order they are stored, so word n's text and
// slot are always the n-th entries appended.
bool WordDictionary::insert(std::span<const std::uint8_t> word, std::vector<std::uint32_t>& slotOfWord) {
  // Repeats are not looked for: a second copy of a word takes its next free probe and a number of
  // its own, while lookups meet the earlier copy first.
  const ProbeSlots probes = probeSlots(dictionaryHash(word), word.size());
  for (std::uint32_t s : probes.slot) {
    if (occupied(s)) continue;
    occupied_[s / kBitsPerWord] |= std::uint64_t{1} << (s % kBitsPerWord);
    slotOfWord.push_back(s);
    wordStart_.push_back(static_cast<std::uint32_t>(text_.size()));
    text_.insert(text_.end(), word.begin(), word.end());
    return true;
  }
  return false;
}

void WordDictionary::buildIndex(const std::vector<std::uint32_t>& slotOfWord) {
  slotRank_.resize(occupied_.size());
  std::uint32_t before = 0;
  for (std::size_t i = 0; i < occupied_.size(); ++i) {
    slotRank_[i] = before;
    before += static_cast<std::uint32_t>(std::popcount(occupied_[i]));
  }
  slotWords_.assign(before, 0);
  for (std::size_t w = 1; w < slotOfWord.size(); ++w) slotWords_[rank(slotOfWord[w])] = static_cast<std::int32_t>(w);
}

// Counts by word, then by bit: with bits 0, 2 and 5 set in the first word, slot 5 masks with 31
// and gets rank 2. The result is a valid index into slotWords_ only for an occupied slot.
std::uint32_t WordDictionary::rank(std::uint32_t slot) const {
  const std::uint64_t below = (std::uint64_t{1} << (slot % kBitsPerWord)) - 1;
  return slotRank_[slot / kBitsPerWord] + static_cast<std::uint32_t>(std::popcount(occupied_[slot / kBitsPerWord] & below));
}

std::size_t WordDictionary::memoryBytes() const {
  return text_.capacity() + wordStart_.capacity() * sizeof(std::uint32_t) +
         occupied_.capacity() * sizeof(std::uint64_t) + slotRank_.capacity() * sizeof(std::uint32_t) +
         slotWords_.capacity() * sizeof(std::int32_t);
}

std::int32_t WordDictionary::findWord(std::span<const std::uint8_t> word) const {
  return findWord(word, dictionaryHash(word));
}

// `hash` must be what dictionaryHash gives for `word`; another value probes the wrong slots and
// can miss a stored word.
std::int32_t WordDictionary::findWord(std::span<const std::uint8_t> word, std::uint32_t hash) const {
  if (word.empty() || word.size() > static_cast<std::size_t>(kMaxDictionaryWordLength) || occupied_.empty()) return 0;
  const ProbeSlots probes = probeSlots(hash, word.size());
  for (std::uint32_t s : probes.slot) {
    // Slots are never freed within a load and insert takes the first free probe, so a gap here
    // proves the word was not stored.
    if (!occupied(s)) return 0;
    const std::int32_t w = slotWords_[rank(s)];
    const auto text = wordText(w);
    if (text.size() == word.size() && std::equal(word.begin(), word.end(), text.begin()))
      return w < kMaxWordNumbers ? w : 0;
  }
  return 0;
}

std::span<const std::uint8_t> WordDictionary::wordText(std::int32_t wordNumber) const {
  if (!isAssigned(wordNumber)) return {};
  const auto n = static_cast<std::size_t>(wordNumber);
  return std::span<const std::uint8_t>(text_).subspan(wordStart_[n], wordStart_[n + 1] - wordStart_[n]);
}

}  // namespace korvanth
