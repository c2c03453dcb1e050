#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/text/text_fixture.h"
#include "text/codeword.h"
#include "text/text_transform_error.h"
#include "text/transform_check.h"
#include "text/transform_flags.h"

namespace korvanth {
namespace {

using testing::Bytes;
using testing::bytes;
using testing::decodeTransformed;
using testing::dictionaryOf;
using testing::sideStreamOf;

// hello is word 5 (codeword 0x84), ab 6 (0x85), one 7, two 8, aaaaaaa 9.
const char* const kWords = "x1\nx2\nx3\nx4\nhello\nab\none\ntwo\naaaaaaa\n";
constexpr int kHello = 0x84, kAb = 0x85, kOne = 0x86, kTwo = 0x87, kSevenA = 0x88;
constexpr int kNoLineBreaks = kDefaultTransformFlags & ~flagLineBreaks;

const WordDictionary& words() {
  static const WordDictionary d = dictionaryOf(kWords);
  return d;
}

// The transformed content after the flag byte.
Bytes content(const std::string& input, int flags) {
  const auto t = transformFile(bytes(input), flags, static_cast<std::int64_t>(input.size()), words());
  return Bytes(t.bytes.begin() + 1, t.bytes.end());
}

// Transforms and decodes through the real side coder.
Bytes roundTrip(const Bytes& input, int flags) {
  const auto t = transformSafely(input, flags, static_cast<std::int64_t>(input.size()), words());
  const auto decoded = decodeTransformed(t.bytes, sideStreamOf(t), input.size(), words());
  EXPECT_EQ(decoded.consumed, t.bytes.size());
  return decoded.output;
}

TEST(TransformEncoder, ExamplesOfMarkersAndCodewords) {
  struct Case {
    const char* input;
    int flags;
    Bytes expected;
  };
  const Case cases[] = {
      {"Hello", kNoLineBreaks, {127, kHello}},
      {"HELLO", kNoLineBreaks, {78, kHello}},  // 12 travels as 78
      {"HELLO", kNoLineBreaks & ~flagMarkerSwap, {'H', 'E', 'L', 'L', 'O'}},  // no case markers
      {"ABc", kNoLineBreaks, {78, kAb, 11, 'c'}},
      {"aB", kNoLineBreaks, {'a', 127, 'b'}},
      {"hello,x", kNoLineBreaks, {kHello, 32, 77, ',', 'x'}},  // 8 travels as 77
      {"hello,", kNoLineBreaks, {kHello, ','}},               // the comma is the last byte
      {"(hello", kNoLineBreaks, {'(', 11, 32, kHello}},
      {"a\xE9" "b", kNoLineBreaks, {'a', 76, 0xE9, 'b'}},      // 6 travels as 76
      {"helloworld", kNoLineBreaks, {kHello, 'w', 'o', 'r', 'l', 'd'}},  // prefix
      {"zzone", kNoLineBreaks, {'z', 'z', 'o', 'n', 'e'}},               // 3 letters: whole words only
      {"xxhello", kNoLineBreaks, {'x', 'x', kHello}},                    // suffix
      {"a\nb", flagNewlineSpace | flagMarkerSwap, {'a', 10, 32, 'b'}},
      {"a\n b", flagNewlineSpace | flagMarkerSwap, {'a', 10, 'b'}},
      {"a\n  b", flagNewlineSpace | flagMarkerSwap, {'a', 10, 32, 32, 32, 'b'}},
      {"a\n\nb", flagNewlineSpace | flagMarkerSwap, {'a', 10, 32, 10, 32, 'b'}},
  };
  for (const Case& c : cases) EXPECT_EQ(content(c.input, c.flags), c.expected) << c.input;
  EXPECT_EQ(content(std::string("a\n\0", 3), flagNewlineSpace | flagMarkerSwap), (Bytes{'a', 10, 32, 0}));
}

TEST(TransformEncoder, FlagByteLeadsEveryFile) {
  EXPECT_EQ(transformFile(bytes("x"), kDefaultTransformFlags, 1, words()).bytes[0], 0x3C);
  EXPECT_EQ(transformFile(bytes("x"), flagMarkerSwap | flagCaseMarkers | flagPartialMatch, 1, words()).bytes[0], 77);
  EXPECT_EQ(transformFile(bytes("x"), 0, 1, words()).bytes, (Bytes{0, 'x'}));
}

TEST(TransformEncoder, EscapesWithoutMarkerSwapStartARawRun) {
  // After an escaped non-text byte the next 32 bytes pass untouched, the
  // count restarting at every further non-text byte.
  const std::string input = std::string("Hello\xE9") + std::string(20, 'H') + "\x01" + std::string(31, 'H') + "Hello";
  const Bytes out = content(input, flagDictionary | flagPartialMatch);
  Bytes expected = {'H', 'e', 'l', 'l', 'o', 6, 0xE9};
  expected.insert(expected.end(), 20, 'H');
  expected.push_back(1);
  expected.insert(expected.end(), 31, 'H');
  expected.push_back('H');  // the run ends after 32 text bytes: this H is a word again
  expected.insert(expected.end(), {'e', 'l', 'l', 'o'});
  EXPECT_EQ(out, expected);
  EXPECT_EQ(roundTrip(bytes(input), flagDictionary | flagPartialMatch), bytes(input));
}

TEST(TransformEncoder, LongLetterRunsSplitAt1023) {
  // 1030 letters: a word of 1023 (dictionary prefix + literals), then one of 7.
  const Bytes out = content(std::string(1030, 'a'), kNoLineBreaks);
  Bytes expected = {kSevenA};
  expected.insert(expected.end(), 1016, 'a');
  expected.push_back(kSevenA);
  EXPECT_EQ(out, expected);
}

TEST(TransformEncoder, WordGapsGoToTheSideStream) {
  struct Case {
    const char* input;
    Bytes main;
    std::vector<SideEventLog::Kind> side;
  };
  using K = SideEventLog::Kind;
  const Case cases[] = {
      {"one\ntwo", {kOne, 32, kTwo}, {K::Reset, K::LineBreak, K::ModeLf}},
      {"one\r\ntwo", {kOne, 32, kTwo}, {K::Reset, K::LineBreak, K::ModeCrLf}},
      {"one two", {kOne, 32, kTwo}, {K::Reset, K::Space}},
      // A later CR LF after a digit is not modelled: the single byte 7.
      {"one\r\ntwo 1\r\nx", {kOne, 32, kTwo, 32, '1', 7, 'x'}, {K::Reset, K::LineBreak, K::ModeCrLf}},
      // Two spaces, and a space before a capital, are not modelled.
      {"one  two One", {kOne, 32, 32, kTwo, 32, 127, kOne}, {K::Reset}},
  };
  for (const Case& c : cases) {
    const auto t = transformFile(bytes(c.input), kDefaultTransformFlags, 100, words());
    EXPECT_EQ(Bytes(t.bytes.begin() + 1, t.bytes.end()), c.main) << c.input;
    std::vector<SideEventLog::Kind> kinds;
    for (const auto& e : t.side.events()) kinds.push_back(e.kind);
    EXPECT_EQ(kinds, c.side) << c.input;
  }
}

TEST(TransformDecoder, ReadsTheFlagByteWhateverCameBefore) {
  // 77 is 8 (only flagMarkerSwap): 'M' on the wire is then markerJoin, and
  // 6 is the letter L. The same bytes under flag byte 0 are raw.
  const Bytes wire = {77, 'h', 'i', 6};
  EXPECT_EQ(decodeTransformed(wire, {}, 3, words()).output, bytes("hiL"));
  EXPECT_EQ(decodeTransformed(Bytes{0, 'h', 'i', 6}, {}, 3, words()).output, (Bytes{'h', 'i', 6}));
}

TEST(TransformDecoder, JoinsAndSplitsAroundMarkers) {
  struct Case {
    Bytes wire;  // after the flag byte
    const char* expected;
  };
  const Case cases[] = {
      {{'w', 32, 8, ',', 'x'}, "w,x"},
      {{',', 11, 32, 'w'}, ",w"},
      {{12, 'a', 'b', 11, 'c'}, "ABc"},
      {{'w', 32}, "w "},  // a held space at the very end is written
  };
  for (const Case& c : cases) {
    Bytes wire;
    wire.push_back(0x10 | 0x04);  // flagPunctuation, flagDictionary; no marker exchange
    for (std::uint8_t b : c.wire) wire.push_back(b);
    EXPECT_EQ(testing::text(decodeTransformed(wire, {}, std::string(c.expected).size(), words()).output), c.expected);
  }
}

TEST(TransformDecoder, CorruptCodewordsStopWithExitCode2) {
  const Bytes cases[] = {
      {0x3C, 0xF0},        // the file ends inside a codeword
      {0x3C, 0xE0, 0xC0},  // likewise, after two bytes
      {0x3C, 0xC5, 0x80},  // word 385: not in the dictionary
  };
  for (const Bytes& wire : cases) {
    try {
      decodeTransformed(wire, {}, 5, words());
      ADD_FAILURE() << "no error";
    } catch (const TextTransformError& e) {
      EXPECT_STREQ(e.what(), "File is corrupted!\n");
      EXPECT_EQ(e.exitCode(), 2);
    }
  }
}

TEST(TransformDecoder, ExhaustedSideStreamStopsWithExitCode1) {
  // Many unpredictable gaps need side-stream bytes that are not there.
  std::string input = "one";
  std::uint32_t state = 12345;
  for (int i = 0; i < 400; ++i) {
    state = state * 1103515245u + 12345u;
    input += (state >> 16) & 1 ? " one" : "\none";
  }
  const auto t = transformFile(bytes(input), kDefaultTransformFlags, 100, words());
  Bytes side = sideStreamOf(t);
  ASSERT_GT(side.size(), 5u);
  side.resize(5);
  try {
    decodeTransformed(t.bytes, side, input.size(), words());
    ADD_FAILURE() << "no error";
  } catch (const TextTransformError& e) {
    EXPECT_STREQ(e.what(), "File is corrupted! (RangeCoder)\n");
    EXPECT_EQ(e.exitCode(), 1);
  }
}

// Whether the encoder's check accepts `input` transformed with `flags`.
bool checksExactly(const Bytes& input, int flags, std::int64_t fileSize) {
  MemoryContent content(input);
  TransformDigest digest;
  return streamsExactly(content, flags, fileSize, words(), digest);
}

TEST(TransformSafety, LineFeedAndSpaceAtTheEndUnderNewlineSpace) {
  const Bytes input = bytes("one\n two\n ");
  const int flags = kDefaultTransformFlags | flagNewlineSpace;
  // The plain transform loses the last space...
  EXPECT_FALSE(checksExactly(input, flags, 10));
  // ...so such a file is coded without the toggle, and round-trips.
  const auto safe = transformSafely(input, flags, 10, words());
  EXPECT_EQ(safe.flags, kDefaultTransformFlags);
  EXPECT_EQ(roundTrip(input, flags), input);
}

TEST(TransformSafety, CapitalRunOf1023FollowedByLowerCaseIsCodedRaw) {
  const Bytes input = bytes(std::string(1023, 'A') + "bcd");
  EXPECT_FALSE(checksExactly(input, kDefaultTransformFlags, 1026));
  const auto safe = transformSafely(input, kDefaultTransformFlags, 1026, words());
  EXPECT_EQ(safe.flags, 0);
  EXPECT_EQ(safe.bytes[0], 0);
  EXPECT_TRUE(safe.side.events().empty());
  EXPECT_EQ(roundTrip(input, kDefaultTransformFlags), input);
}

}  // namespace
}  // namespace korvanth
