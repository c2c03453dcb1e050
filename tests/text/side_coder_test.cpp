#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <vector>

#include "text/line_break_model.h"
#include "text/line_break_side_coder.h"
#include "text/text_transform_error.h"

namespace korvanth {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(LineBreakModel, CountsHalveRoundingUpWhenTheSumReaches32768) {
  LineBreakModel model;
  const int cell = 7;
  for (int i = 0; i < 8191; ++i) model.update(cell, false);
  EXPECT_EQ(model.spaceCount(cell), 1 + 4 * 8191);
  EXPECT_EQ(model.breakCount(cell), 1);
  model.update(cell, false);  // the 8192nd decision
  EXPECT_EQ(model.spaceCount(cell), 16385);
  EXPECT_EQ(model.breakCount(cell), 1);
  EXPECT_EQ(model.spaceCount(cell + 1), 1);  // other cells untouched
  model.reset();
  EXPECT_EQ(model.spaceCount(cell), 1);
}

TEST(LineBreakModel, ContextCells) {
  struct Case {
    int prev, next;
    std::int64_t column, fileSize;
    int cell;
  };
  const Case cases[] = {
      {'a', 'x', 1, 10, 0},
      {'b', 'x', 5, 10, 1},                  // a and b share a class; column 5 is class 1
      {'z', 'x', 80, 10, 12 * 17 + 16},
      {'y', 'x', 500, 10, 12 * 17 + 16},     // past column 80 the class stays 16
      {',', 'q', 12, 10, 13 * 17 + 2},
      {'.', 'q', 12, 10, 14 * 17 + 2},
      {'\'', 'q', 12, 10, 14 * 17 + 2},
      {'a', 'Q', 12, 10, kNoBreakCell},      // next not lower case
      {'A', 'q', 12, 10, kNoBreakCell},      // prev upper case
      {'a', -1, 12, 10, kNoBreakCell},       // end of input
      {' ', 'q', 12, 10, kNoBreakCell},      // two spaces in a row
      {'A', 'Q', 12, kCaseFoldedFileSize, 0 * 17 + 2},  // folded for the one size
  };
  for (const Case& c : cases) EXPECT_EQ(breakCell(c.prev, c.next, c.column, c.fileSize), c.cell) << c.prev << c.next;
}

Bytes trailerOf(LineBreakSideEncoder& encoder) { return encoder.finishTrailer(); }

TEST(LineBreakSideCoder, NothingCodedGivesFourZeroBytes) {
  LineBreakSideEncoder encoder;
  encoder.resetModel();
  EXPECT_EQ(trailerOf(encoder), (Bytes{0, 0, 0, 0}));
}

TEST(LineBreakSideCoder, DecisionsAndModesRoundTrip) {
  std::mt19937 rng(7);
  struct Step {
    int cell;  // -1: mode bit, -2: model reset
    int value;
  };
  std::vector<Step> steps;
  for (int i = 0; i < 20000; ++i) {
    const int kind = static_cast<int>(rng() % 100);
    if (kind == 0) steps.push_back({-1, 1 + static_cast<int>(rng() % 2)});
    else if (kind == 1) steps.push_back({-2, 0});
    else steps.push_back({static_cast<int>(rng() % 20), rng() % 5 == 0 ? 1 : 0});  // skewed: carries happen
  }
  LineBreakSideEncoder encoder;
  for (const Step& s : steps) {
    if (s.cell == -1) encoder.codeMode(s.value);
    else if (s.cell == -2) encoder.resetModel();
    else encoder.codeDecision(s.cell, s.value == 1);
  }
  const Bytes trailer = trailerOf(encoder);
  const std::size_t n = trailer.size() - 4;
  EXPECT_EQ(trailer[n] | trailer[n + 1] << 8 | trailer[n + 2] << 16 | trailer[n + 3] << 24, static_cast<int>(n));
  EXPECT_LE(trailer[0], 1);  // the leading byte is the carry only
  LineBreakSideDecoder decoder;
  decoder.start(Bytes(trailer.begin(), trailer.begin() + static_cast<long>(n)));
  for (std::size_t i = 0; i < steps.size(); ++i) {
    const Step& s = steps[i];
    if (s.cell == -1) ASSERT_EQ(decoder.decodeMode(), s.value) << i;
    else if (s.cell == -2) decoder.resetModel();
    else ASSERT_EQ(decoder.decodeDecision(s.cell), s.value == 1) << i;
  }
}

TEST(LineBreakSideCoder, TooShortOrExhaustedStreamsAreReported) {
  LineBreakSideDecoder decoder;
  EXPECT_THROW(decoder.start(Bytes{0, 1, 2}), TextTransformError);
  decoder.start(Bytes{0, 0x80, 0, 0, 0});
  try {
    for (int i = 0; i < 1000; ++i) decoder.decodeDecision(3);
    ADD_FAILURE() << "no error";
  } catch (const TextTransformError& e) {
    EXPECT_STREQ(e.what(), "File is corrupted! (RangeCoder)\n");
    EXPECT_EQ(e.exitCode(), 1);
  }
}

// The side stream of an archive held in memory, read as the extraction
// reads it: the length field, then the stream before it.
Bytes sideStreamOfArchive(const Bytes& archive) {
  const std::span<const std::uint8_t> all(archive);
  const auto field = all.size() >= 4 ? all.last(4) : std::span<const std::uint8_t>();
  const std::uint32_t length = sideStreamLengthInTrailer(field, static_cast<std::int64_t>(all.size()));
  return checkedSideStream(all.subspan(all.size() - 4 - length, length), length);
}

TEST(LineBreakSideCoder, TrailerBlockIsReadFromTheEnd) {
  struct Case {
    Bytes archive;
    Bytes side;  // expected
  };
  const Case cases[] = {
      {{'K', 'x', 0, 0, 0, 0}, {}},                                 // length 0: no side stream
      {{'K', 'x', 9, 8, 7, 6, 5, 5, 0, 0, 0}, {9, 8, 7, 6, 5}},       // five bytes before the length
      {{'K', 'x', 0xFF, 0xFF, 0, 0}, {}},                           // not below the archive size
  };
  for (const Case& c : cases) EXPECT_EQ(sideStreamOfArchive(c.archive), c.side);
  // Blocks shorter than the coder's five bytes, or overlapping the length field.
  for (const Bytes& bad : {Bytes{'K', 'x', 1, 2, 2, 0, 0, 0}, Bytes{'K', 'x', 1, 2, 3, 7, 0, 0, 0}}) {
    EXPECT_THROW(sideStreamLengthInTrailer(std::span<const std::uint8_t>(bad).last(4),
                                           static_cast<std::int64_t>(bad.size())),
                 TextTransformError);
  }
  // A stream that could not be read whole.
  const Bytes stream = {9, 8, 7, 6, 5};
  EXPECT_THROW(checkedSideStream(std::span<const std::uint8_t>(stream).first(3), 5), TextTransformError);
  // No length field to read: no side stream.
  EXPECT_EQ(sideStreamLengthInTrailer({}, 100), 0u);
}

}  // namespace
}  // namespace korvanth
