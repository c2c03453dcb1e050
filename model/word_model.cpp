/*
 * Predicts text from the word being spelled, the words before it and the place in the line. A byte
 * boundary first mixes the last byte into a running hash of the case-folded word, or closes that
 * word and moves it into a short history; the contexts are then hashed from that state. On each
 * bit the word and line contexts step together and write their inputs into the mixer.
 */
#include "model/word_model.h"

#include <algorithm>

#include "model/primitives/context_hash.h"
#include "model/primitives/hashed_context_steps.h"
#include "model/primitives/logistic.h"

namespace korvanth {

namespace {

constexpr std::uint32_t kCaseFold = 'a' - 'A';
constexpr std::uint32_t kFirstHighByte = 128;  // bytes 128..255 always continue a word

// The line contexts are sized in bytes; their tables hold 16-byte slots.
constexpr std::uint32_t kHistorySlotBytes = 16;

std::uint32_t foldCase(std::uint32_t c) { return c >= 'A' && c <= 'Z' ? c + kCaseFold : c; }
// Expects a folded byte: a raw 'Q' (81) lies in neither range and would end the word, while
// foldCase makes it 113.
bool isWordByte(std::uint32_t folded) { return (folded >= 'a' && folded <= 'z') || folded >= kFirstHighByte; }

}  // namespace

WordModel::WordModel(CodingState& state)
    : state_(state),
      wordContexts_{
          HashedContext(state, 4u * static_cast<std::uint32_t>(state.memoryUnit)),
          HashedContext(state, 4u * static_cast<std::uint32_t>(state.memoryUnit)),
          HashedContext(state, 8u * static_cast<std::uint32_t>(state.memoryUnit)),
          HashedContext(state, 8u * static_cast<std::uint32_t>(state.memoryUnit)),
          HashedContext(state, 8u * static_cast<std::uint32_t>(state.memoryUnit)),
          HashedContext(state, 8u * static_cast<std::uint32_t>(state.memoryUnit)),
          HashedContext(state, 8u * static_cast<std::uint32_t>(state.memoryUnit)),
          HashedContext(state, 8u * static_cast<std::uint32_t>(state.memoryUnit)),
          HashedContext(state, 8u * static_cast<std::uint32_t>(state.memoryUnit)),
      },
      lineContexts_{
          HashedHistoryContext(state, static_cast<std::uint32_t>(state.memoryUnit) / kHistorySlotBytes),
          HashedHistoryContext(state, static_cast<std::uint32_t>(state.memoryUnit) / kHistorySlotBytes),
          HashedHistoryContext(state, static_cast<std::uint32_t>(state.memoryUnit) / kHistorySlotBytes),
      },
      lastSeen_(state.memory, static_cast<std::size_t>(state.memoryUnit)) {}

// Extends the current word with a letter, or ends it at the first non-letter
// after it; a line feed also moves the line starts.
void WordModel::takeByte() {
  const CodingState& s = state_;
  const std::uint32_t c = foldCase(s.recentBytes & 0xFF);
  if (isWordByte(c)) {
    // Each letter is hashed with the hash of those before it, so their order counts; 0 stands for
    // no word begun.
    wordHash_[0] ^= contextHash(wordHash_[0], c);
    return;
  }
  // Only the first byte after a word shifts the history: in "end, so" the comma files the word,
  // and the space finds 0 and leaves the history alone.
  if (wordHash_[0] != 0) {
    for (int i = kWords - 1; i > 0; --i) wordHash_[i] = wordHash_[i - 1];
    wordHash_[0] = 0;
  }
  if (c == kLineFeed) {
    prevNewline_ = lastNewline_;
    lastNewline_ = s.historyPosition - 1;
  }
}

void WordModel::setContexts() {
  const CodingState& s = state_;
  const std::int64_t p = s.historyPosition;
  column_ = static_cast<int>(std::min<std::int64_t>(p - lastNewline_, kMaxColumn));
  // With line feeds at 4 and 9 and p = 12, the column is 3 and the byte above is at 7. If the line
  // above is shorter than the column, this reads on past its line feed; once the column is capped
  // at kMaxColumn, it stays on one byte.
  above_ = s.at(prevNewline_ + column_);
  const std::uint8_t lastByte = s.back(1);
  const std::uint32_t c1 = lastByte;
  const std::uint32_t column = static_cast<std::uint32_t>(column_);
  const std::uint32_t above = static_cast<std::uint32_t>(above_);
  // Copies: the contexts' stores may alias the members.
  const std::array<std::uint32_t, kWords> w = wordHash_;
  std::int32_t* const lastSeen = lastSeen_.data();
  const std::uint32_t bucketMask = static_cast<std::uint32_t>(s.memoryUnit - 1);

  // Between words w[0] is 0, so c1 is what tells a space from a comma here. It is not folded, so
  // inside a word it also keeps the last letter's case apart.
  const std::uint32_t wordContext = contextHash(1, w[0], c1);
  wordContexts_[0].setContext(wordContext, lastByte);
  wordContexts_[1].setContext(w[0], lastByte);
  wordContexts_[2].setContext(contextHash(2, wordContext, w[1]), lastByte);
  wordContexts_[3].setContext(contextHash(3, w[0], w[1]), lastByte);
  wordContexts_[4].setContext(contextHash(4, wordContext, w[2]), lastByte);
  wordContexts_[5].setContext(contextHash(5, wordContext, w[1], w[2]), lastByte);
  wordContexts_[6].setContext(contextHash(6, wordContext, w[3]), lastByte);
  wordContexts_[7].setContext(contextHash(7, wordContext, w[4]), lastByte);

  // The word context cut to memoryUnit buckets, with how long ago the bucket
  // was last used.
  const std::uint32_t bucket = wordContext & bucketMask;
  // Read before the bucket is stamped below. The cast to 32 bits keeps the difference right modulo
  // 2^32 even when the stored position has wrapped to a negative number.
  const std::uint32_t gap = static_cast<std::uint32_t>(logOfValue(static_cast<std::uint32_t>(p - lastSeen[bucket])));
  wordContexts_[8].setContext(contextHash(8, bucket, bucket >> 8, gap >> 4), lastByte);
  lastSeen[bucket] = static_cast<std::int32_t>(p);

  lineContexts_[0].setContext(contextHash(9, column, c1));
  lineContexts_[1].setContext(contextHash(10, c1, above));
  lineContexts_[2].setContext(contextHash(11, column, above));
}

void WordModel::run(WeightMixer& mixer) {
  if (state_.bitPosition == 0) startByte();
  addInputs(mixer);
}

void WordModel::startByte() {
  // The contexts read the word hashes and line starts that this leaves, so it goes first; a second
  // call for the same byte would hash its letter twice.
  takeByte();
  setContexts();
}

void WordModel::addInputs(WeightMixer& mixer) {
  const BitView bits(state_);
  std::int16_t* in = mixer.appendInputs(kInputs);
  KORVANTH_ASSERT(mixer.inputCount() + kInputOverrun <= mixer.inputCapacity());  // room for the last step's overrun
  RandomCursor random(state_.random);
  stepHashedContexts(wordContexts_, runLanes_, lineContexts_, in, bits, random);
}

}  // namespace korvanth
