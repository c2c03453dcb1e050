/*
 * Checks how transform flags travel in one byte and how they are chosen from a file's content. The
 * first tests take flags through encoding, the marker exchange and back. The detection tests build
 * small synthetic files whose counts sit just on either side of a limit, then look at single flags
 * in the result. They share one three-word dictionary, so a test file's known words are exactly
 * those it was given.
 */
#include <gtest/gtest.h>

#include <string>

#include "tests/text/text_fixture.h"
#include "text/text_detection.h"
#include "text/transform_flags.h"

namespace korvanth {
namespace {

using testing::Bytes;
using testing::bytes;

// Bits 0, 1 and 7 of the flag byte are clear, which rules out 6, 77 and 78 because each has bit 0
// or 1 set. So 6, 77 or 78 on the wire can only be an exchanged 76, 8 or 12, and a second exchange
// restores it.
TEST(TransformFlags, FlagByteSurvivesTheMarkerExchangeForEveryCombination) {
  // The five carried flags in all 32 combinations: the byte on the wire never
  // is 6, 77 or 78 unless it is an exchanged 76, 8 or 12, so the decoder undoes
  // the exchange without knowing the flags.
  const int carried[] = {flagNewlineSpace, flagLineBreaks, flagPunctuation, flagMarkerSwap, flagDictionary};
  for (int combo = 0; combo < 32; ++combo) {
    int flags = flagPartialMatch | flagCaseMarkers;
    // Bit i of combo switches on carried[i].
    for (int i = 0; i < 5; ++i)
      if (combo & (1 << i)) flags |= carried[i];
    const EncodingFlags enc = flagsForEncoding(flags);
    EXPECT_EQ(enc.flagByte & 0x83, 0);
    // Case markers were requested in each combination, yet they stay active only together with the
    // marker swap.
    EXPECT_EQ(enc.active.has(flagCaseMarkers), enc.active.has(flagMarkerSwap));
    const int wire = markerSwap(enc.flagByte);
    const ActiveFlags dec = flagsFromByte(static_cast<std::uint8_t>(markerSwap(wire)));
    EXPECT_EQ(dec.flags, enc.active.flags) << combo;
    EXPECT_EQ(dec.needsEscape, enc.active.needsEscape) << combo;
  }
  EXPECT_EQ(flagsForEncoding(kDefaultTransformFlags).flagByte, 0x3C);
  // The marker swap alone gives flag byte 8, which goes out as 'M', 77.
  EXPECT_EQ(markerSwap(flagsForEncoding(flagMarkerSwap).flagByte), 77);
}

TEST(TransformFlags, MarkerSwapIsAnInvolution) {
  // The exchanged pairs are 6 and 76, 8 and 77, 12 and 78; applying the exchange twice must give
  // back the input.
  for (int x = 0; x < 256; ++x) EXPECT_EQ(markerSwap(markerSwap(x)), x);
  EXPECT_EQ(markerSwap(6), 'L');
  EXPECT_EQ(markerSwap(8), 'M');
  EXPECT_EQ(markerSwap(12), 'N');
}

TEST(TransformFlags, EscapedBytesFollowTheFlags) {
  const ActiveFlags none = flagsFromByte(0);
  const ActiveFlags all = flagsForEncoding(kDefaultTransformFlags).active;
  // These five need an escape even with no flags; 8 and 200 below need one under the default flags
  // but not under none.
  for (int b : {6, 7, 11, 12, 127}) {
    EXPECT_TRUE(none.needsEscape[b]) << b;
    EXPECT_TRUE(all.needsEscape[b]) << b;
  }
  EXPECT_FALSE(none.needsEscape[8]);
  EXPECT_TRUE(all.needsEscape[8]);
  EXPECT_FALSE(none.needsEscape[200]);
  EXPECT_TRUE(all.needsEscape[200]);
  EXPECT_FALSE(all.needsEscape['a']);
  EXPECT_FALSE(all.needsEscape[10]);
}

// Built on first use and then shared by the detection tests.
const WordDictionary& detectionWords() {
  static const WordDictionary d = testing::dictionaryOf("the\nnation\nword\n");
  return d;
}

// A 1000-byte file with `found` dictionary words and `binary` bytes 0x01.
Bytes smallFile(int found, int binary) {
  // Filler "xy " is not in the dictionary, so it adds no found words. The arguments must fit, 4 *
  // found + binary <= 1000, or the final resize cuts some of them off.
  std::string s;
  for (int i = 0; i < found; ++i) s += "the ";
  for (int i = 0; i < binary; ++i) s += '\x01';
  while (s.size() < 1000) s += "xy ";
  s.resize(1000);
  return bytes(s);
}

TEST(TextDetection, DictionaryThresholdOfASmallFile) {
  // Scanned whole, judged against twice its length: t150 = 13.
  const auto& d = detectionWords();
  EXPECT_EQ(scanTextStatistics(smallFile(13, 0), d).total, 2000);
  // Both limits sit at 13: 13 found words keep the dictionary and 12 lose it. With 20 words the
  // word count is no longer in question, and 13 bytes of 0x01 are tolerated while 14 are not.
  EXPECT_NE(detectTextFlags(smallFile(13, 0), d) & flagDictionary, 0);
  EXPECT_EQ(detectTextFlags(smallFile(12, 0), d) & flagDictionary, 0);
  EXPECT_NE(detectTextFlags(smallFile(20, 13), d) & flagDictionary, 0);
  EXPECT_EQ(detectTextFlags(smallFile(20, 14), d) & flagDictionary, 0);
}

TEST(TextDetection, BinaryFilesLoseTheTextFeatures) {
  Bytes noise(5000);
  std::uint32_t x = 1;
  // A fixed seed and 32-bit wraparound give the same noise in each run; the top byte of each state
  // is used.
  for (auto& b : noise) b = static_cast<std::uint8_t>((x = x * 1664525u + 1013904223u) >> 24);
  const int flags = detectTextFlags(noise, detectionWords());
  EXPECT_EQ(flags & (flagDictionary | flagPunctuation | flagMarkerSwap), 0);
  // A zero byte also shows that no line-break flag is left.
  EXPECT_EQ(flagsForEncoding(flags).flagByte, 0);
}

TEST(TextDetection, PunctuationNeedsEnoughBytesAfterLetters) {
  // afterLetter * 2 < afterOther * 3 clears flagPunctuation.
  const auto& d = detectionWords();
  // "a, " puts its comma after a letter and " ; " puts its semicolon after a space, so each
  // argument sets one of the two counts. The leading words are all in the dictionary.
  auto file = [](int afterLetter, int afterOther) {
    std::string s;
    for (int i = 0; i < 40; ++i) s += "the nation ";
    for (int i = 0; i < afterLetter; ++i) s += "a, ";
    for (int i = 0; i < afterOther; ++i) s += " ; ";
    return bytes(s);
  };
  EXPECT_NE(detectTextFlags(file(30, 20), d) & flagPunctuation, 0);  // 60 = 60
  // 29 * 2 = 58 is below 20 * 3 = 60, so the flag is cleared.
  EXPECT_EQ(detectTextFlags(file(29, 20), d) & flagPunctuation, 0);
}

TEST(TextDetection, LineBreakThresholds) {
  const auto& d = detectionWords();
  // The three pieces give a line feed between letters, one between digits, and one after a digit
  // followed by a single space.
  auto lines = [](int letterBreaks, int otherBreaks, int indented) {
    std::string s;
    for (int i = 0; i < letterBreaks; ++i) s += "the\nnation ";
    for (int i = 0; i < otherBreaks; ++i) s += "1\n2 ";
    for (int i = 0; i < indented; ++i) s += "9\n 8 ";
    return bytes(s);
  };
  // The limit for letter breaks is 256: one fewer and the flag is off.
  EXPECT_EQ(detectTextFlags(lines(255, 0, 0), d) & flagLineBreaks, 0);
  EXPECT_NE(detectTextFlags(lines(256, 0, 0), d) & flagLineBreaks, 0);
  // The ratio is a whole-number division of other breaks by letter breaks: 1199 / 300 is 3, 1200 /
  // 300 is 4.
  EXPECT_NE(detectTextFlags(lines(300, 1199, 0), d) & flagLineBreaks, 0);  // ratio 3
  EXPECT_EQ(detectTextFlags(lines(300, 1200, 0), d) & flagLineBreaks, 0);  // ratio 4
  // More than 1000 breaks followed by exactly one space: both flags, even
  // with a ratio of other breaks up to 5.
  const int both = flagLineBreaks | flagNewlineSpace;
  // (The indented breaks here follow digits, so they count as other breaks.)
  EXPECT_EQ(detectTextFlags(lines(300, 0, 1001), d) & both, both);
  EXPECT_EQ(detectTextFlags(lines(300, 0, 1000), d) & flagNewlineSpace, 0);
  // Indented breaks count among the others: (700 + 1001) / 300 is 5, and (800 + 1001) / 300 is 6.
  EXPECT_EQ(detectTextFlags(lines(300, 700, 1001), d) & both, both);   // ratio 5: switched back on
  EXPECT_EQ(detectTextFlags(lines(300, 800, 1001), d) & both, 0);      // ratio 6
  // 1001 / 256 is 3, as with 300 letter breaks above, so here it is the smaller number of letter
  // breaks that keeps the flag off.
  EXPECT_EQ(detectTextFlags(lines(256, 0, 1001), d) & flagNewlineSpace, 0);
}

TEST(TextDetection, LargeFilesAreSampledAtFivePlaces) {
  // 112640 bytes: samples of 10240 at 20480, 40960, ..., 102400. Text only
  // inside the samples keeps the dictionary; text only between them does not.
  const std::size_t size = 112640, step = 20480, length = 10240;
  auto file = [&](bool textInSamples) {
    Bytes f(size, 0x01);
    for (std::size_t pos = 0; pos < size; ++pos) {
      // The first comparison also keeps the unsigned subtraction from wrapping before the first
      // sample. The fifth sample ends at the end of the file, 102400 + 10240.
      const bool inSample = pos >= step && (pos - step) % step < length;
      // Sample starts are multiples of 4, so each sample begins with a whole "the ".
      if (inSample == textInSamples) f[pos] = "the "[pos % 4];
    }
    return f;
  };
  const auto& d = detectionWords();
  // Five samples of 10240 bytes, counted once, unlike the doubled total of a small file.
  EXPECT_EQ(scanTextStatistics(file(true), d).total, 51200);
  EXPECT_NE(detectTextFlags(file(true), d) & flagDictionary, 0);
  EXPECT_EQ(detectTextFlags(file(false), d) & flagDictionary, 0);
}

// Counts what the detection reads of a file on disk.
class CountingContent final : public FileContent {
 public:
  // Keeps a reference, so the buffer must outlive this object.
  explicit CountingContent(const Bytes& bytes) : bytes_(bytes) {}
  std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::size_t readAt(std::int64_t offset, std::span<std::uint8_t> into) override {
    const std::size_t n = MemoryContent(bytes_).readAt(offset, into);
    // Counts the bytes delivered, not the bytes asked for.
    read_ += n;
    return n;
  }
  std::size_t bytesRead() const { return read_; }

 private:
  const Bytes& bytes_;
  std::size_t read_ = 0;
};

TEST(TextDetection, AFileOnDiskIsJudgedAlikeAndOnlyItsSamplesAreRead) {
  const auto& d = detectionWords();
  std::string text;
  for (int i = 0; text.size() < 300000; ++i) text += i % 7 == 0 ? "The word,\n" : "the people of that nation ";
  for (const std::size_t size : {std::size_t{1}, std::size_t{61439}, std::size_t{61440}, std::size_t{300000}}) {
    const Bytes file = bytes(text.substr(0, size));
    CountingContent content(file);
    EXPECT_EQ(scanTextStatistics(content, d), scanTextStatistics(file, d)) << size;
    // Allows each sample 4096 bytes beyond its 10240: 71680 in all, under a quarter of the file.
    if (size == 300000) EXPECT_LE(content.bytesRead(), 5u * (10240 + 4096));
  }
}

}  // namespace
}  // namespace korvanth
