#include "text/word_dictionary.h"

#include <algorithm>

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

WordDictionary::WordDictionary() : slots_(std::size_t{1} << kHashBits, 0) {}

void WordDictionary::load(std::span<const std::uint8_t> content, std::FILE* console) {
  text_.clear();
  text_.reserve(content.size());
  entries_.assign(static_cast<std::size_t>(kMaxWordNumbers) + 1, Entry{});
  std::fill(slots_.begin(), slots_.end(), 0);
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
    if (carriageReturn && pos < size) ++pos;  // CR LF ends one word, not two

    if (word.size() > static_cast<std::size_t>(kMaxDictionaryWordLength)) {
      ++skippedLongWords_;
      continue;
    }
    if (!insert(word)) {
      ++collisions_;
      continue;
    }
    lastWordNumber_ = nextWordNumber_;
    if (++nextWordNumber_ > kMaxWordNumbers) {
      --nextWordNumber_;
      break;
    }
  }

  if (console == nullptr) return;
  if (skippedLongWords_ > 0)
    std::fprintf(console, "warning: %d dictionary words longer than %d bytes skipped\n", skippedLongWords_,
                 kMaxDictionaryWordLength);
  if (collisions_ >= 2) std::fprintf(console, "warning: hash collisions=%d\n", collisions_);
  std::fprintf(console, "- loaded dictionary %d/%d words\n", nextWordNumber_, kMaxWordNumbers);
}

bool WordDictionary::insert(std::span<const std::uint8_t> word) {
  const ProbeSlots probes = probeSlots(dictionaryHash(word), word.size());
  for (std::uint32_t s : probes.slot) {
    if (slots_[s] != 0) continue;
    slots_[s] = nextWordNumber_;
    Entry& entry = entries_[static_cast<std::size_t>(nextWordNumber_)];
    entry.offset = static_cast<std::uint32_t>(text_.size());
    entry.length = static_cast<std::uint8_t>(word.size());
    text_.insert(text_.end(), word.begin(), word.end());
    return true;
  }
  return false;
}

std::int32_t WordDictionary::findWord(std::span<const std::uint8_t> word) const {
  return findWord(word, dictionaryHash(word));
}

std::int32_t WordDictionary::findWord(std::span<const std::uint8_t> word, std::uint32_t hash) const {
  if (word.empty() || word.size() > static_cast<std::size_t>(kMaxDictionaryWordLength) || entries_.empty()) return 0;
  const ProbeSlots probes = probeSlots(hash, word.size());
  for (std::uint32_t s : probes.slot) {
    const std::int32_t w = slots_[s];
    if (w == 0) return 0;
    const Entry& entry = entries_[static_cast<std::size_t>(w)];
    if (entry.length == word.size() && std::equal(word.begin(), word.end(), text_.begin() + entry.offset))
      return w < kMaxWordNumbers ? w : 0;
  }
  return 0;
}

std::span<const std::uint8_t> WordDictionary::wordText(std::int32_t wordNumber) const {
  if (!isAssigned(wordNumber)) return {};
  const Entry& entry = entries_[static_cast<std::size_t>(wordNumber)];
  return std::span<const std::uint8_t>(text_).subspan(entry.offset, entry.length);
}

}  // namespace korvanth
