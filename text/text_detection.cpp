/*
 * Gathers counts of words, binary bytes, punctuation and line breaks from samples of a file and
 * turns them into transform flags. One reader and one scan serve all the samples: the reader is
 * moved to each sample's start, while the scan keeps its current byte, previous character and
 * unfinished word across the jump. The flags are then decided from the counts alone, with
 * thresholds relative to the total.
 */
#include "text/text_detection.h"

#include <vector>

#include "text/transform_flags.h"

namespace korvanth {
namespace {

constexpr int kEndOfFile = -1;
constexpr std::size_t kDetectionWordLimit = 1023;  // the word buffer's capacity
constexpr std::size_t kShortestCountedWord = 3;

// Reads the file like a seekable stream, a piece at a time; once the end
// has been met, the scan ends. A content that ends early ends there.
class SampleReader {
 public:
  explicit SampleReader(FileContent& file) : reader_(file, ContentReader::ShortRead::EndsThere, kPieceBytes) {}
  void seek(std::int64_t pos) { reader_.seek(pos); }
  int get() {
    const int c = reader_.next();
    if (c < 0) endSeen_ = true;
    return c < 0 ? kEndOfFile : c;
  }
  bool endSeen() const { return endSeen_; }

 private:
  static constexpr std::size_t kPieceBytes = 4096;

  ContentReader reader_;
  // seek() does not clear this, so once the end is met the samples that remain add nothing.
  bool endSeen_ = false;
};

class DetectionScan {
 public:
  DetectionScan(SampleReader& reader, const WordDictionary& dictionary, TextStatistics& stats)
      : reader_(reader), dictionary_(dictionary), stats_(stats) {}

  // Examines `count` bytes, carrying the current byte over from the last sample.
  void scan(std::int64_t count) {
    // The count is in steps, not bytes: a step at a line break reads several bytes, so a sample
    // can run past its nominal length.
    for (std::int64_t n = 0; n < count && !reader_.endSeen(); ++n) step();
  }

 private:
  void step() {
    // Tab, LF and CR are the control characters that do not count as binary.
    if ((c_ < 32 && c_ != 9 && c_ != 10 && c_ != 13) || c_ >= 128) ++stats_.binaryBytes;
    if (isLetter(c_)) {
      word_.push_back(static_cast<std::uint8_t>(toLower(c_)));
      prev_ = toLower(c_);
      // A run of letters that fills the buffer is looked up as it is, and the letters after it
      // start a new word.
      if (word_.size() == kDetectionWordLimit) endWord();
      c_ = reader_.get();
      return;
    }
    endWord();
    if (c_ == 13) c_ = reader_.get();
    if (c_ == 10) {
      int after = reader_.get();
      // Exactly one space after the line feed makes an indent break; the break is then also judged
      // by the character behind the space.
      if (after == 32) {
        after = reader_.get();
        if (after != 32) ++stats_.indentBreaks;
      }
      if (isLower(toLower(after)) && isLower(toLower(prev_))) ++stats_.letterBreaks;
      else ++stats_.otherBreaks;
      prev_ = 10;
    } else if (c_ > 32) {
      if (isLetter(prev_)) ++stats_.afterLetter;
      else ++stats_.afterOther;
      prev_ = c_;
    } else {
      prev_ = c_;
    }
    c_ = reader_.get();
  }

  void endWord() {
    if (word_.size() >= kShortestCountedWord && dictionary_.findWord(word_) != 0) ++stats_.foundWords;
    word_.clear();
  }

  SampleReader& reader_;
  const WordDictionary& dictionary_;
  TextStatistics& stats_;
  int c_ = 32;
  int prev_ = 0;
  std::vector<std::uint8_t> word_;
};

}  // namespace

TextStatistics scanTextStatistics(std::span<const std::uint8_t> file, const WordDictionary& dictionary) {
  MemoryContent content(file);
  return scanTextStatistics(content, dictionary);
}

TextStatistics scanTextStatistics(FileContent& file, const WordDictionary& dictionary) {
  TextStatistics stats;
  std::int64_t length = kDetectionSampleLength;
  std::int64_t samples = kDetectionSampleCount;
  const std::int64_t size = file.size();
  std::int64_t spread = size - length;
  if (spread < length * samples) {
    samples = 1;
    length = size;
    spread = 0;
  }
  // A file of 112640 bytes has a spread of 102400 and a step of 20480, so the samples start at
  // 20480, 40960 and so on up to 102400, and the last one ends with the file.
  const std::int64_t step = spread / samples;
  SampleReader reader(file);
  DetectionScan scan(reader, dictionary, stats);
  for (std::int64_t k = 1; k <= samples; ++k) {
    reader.seek(k * step);
    scan.scan(length);
  }
  // A single sample counts double, which doubles the thresholds: 30000 bytes give a total of 60000
  // and so a t150 of 400.
  stats.total = (samples == 1 ? 2 * length : length) * samples;
  return stats;
}

int flagsFromStatistics(const TextStatistics& s) {
  int flags = kDefaultTransformFlags;
  const std::int64_t t150 = s.total / 150;
  const std::int64_t t15 = s.total / 15;
  constexpr std::int64_t kFewestLetterBreaks = 256, kMostLetterBreaks = 5120;
  constexpr std::int64_t kMaxOtherBreakRatio = 3, kMaxIndentedOtherBreakRatio = 6;
  constexpr std::int64_t kFewestIndentBreaks = 1000;
  if (s.foundWords < t150 || s.binaryBytes > t150) flags &= ~flagDictionary;
  // This reads the dictionary flag that the line before may have cleared, so the order matters.
  if ((flags & flagDictionary) == 0 && s.binaryBytes > t15) flags &= ~(flagPunctuation | flagMarkerSwap);
  // Punctuation has to follow letters at least 1.5 times as often as other characters; 600 against
  // 400 just passes.
  if (s.afterLetter * 2 < s.afterOther * 3) flags &= ~flagPunctuation;
  // The lower bound is tested first, so the division never sees zero letter breaks.
  if (s.letterBreaks < kFewestLetterBreaks || s.letterBreaks > kMostLetterBreaks ||
      s.otherBreaks / s.letterBreaks > kMaxOtherBreakRatio)
    flags &= ~flagLineBreaks;
  // Many indent breaks can restore what the previous test cleared: 500 letter breaks and 2500
  // others give a ratio of 5, too high there but allowed here.
  if (s.letterBreaks > kFewestLetterBreaks && s.letterBreaks < kMostLetterBreaks &&
      s.otherBreaks / s.letterBreaks < kMaxIndentedOtherBreakRatio && s.indentBreaks > kFewestIndentBreaks)
    flags |= flagLineBreaks | flagNewlineSpace;
  if ((flags & flagDictionary) == 0) flags &= ~flagPunctuation;
  return flags;
}

}  // namespace korvanth
