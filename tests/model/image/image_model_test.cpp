#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "image_files.h"
#include "tests/support/archive_round_trip.h"
#include "model/image/pixel_neighbourhood.h"
#include "model/primitives/logistic.h"

namespace korvanth::test {
namespace {

class Neighbourhood : public testing::Test {
 protected:
  Neighbourhood() : history_(memory_.allocate<std::uint8_t>(kHistorySize)), state_(memory_, history_, 0) {}

  void put(std::int64_t index, std::uint8_t value) { history_[static_cast<std::uint32_t>(index) & kHistoryMask] = value; }

  TableMemory memory_;
  std::uint8_t* history_;
  CodingState state_;
};

TEST_F(Neighbourhood, ReadsTheSameChannelOfTheNeighbouringPixels) {
  const std::int32_t pos = 1000;
  const int row = 30;
  state_.historyPosition = pos;
  put(pos - 1, 11);
  put(pos - 2, 12);
  put(pos - 3, 13);
  put(pos - 6, 16);
  put(pos - row, 20);
  put(pos - row - 3, 23);
  put(pos - row + 3, 17);
  put(pos - 2 * row, 40);
  const PixelNeighbourhood n = PixelNeighbourhood::around(state_, row);
  EXPECT_EQ(n.c1, 11);
  EXPECT_EQ(n.c2, 12);
  EXPECT_EQ(n.left, 13);
  EXPECT_EQ(n.leftLeft, 16);
  EXPECT_EQ(n.up, 20);
  EXPECT_EQ(n.upLeft, 23);
  EXPECT_EQ(n.upRight, 17);
  EXPECT_EQ(n.upUp, 40);
  EXPECT_EQ(n.channel, pos % 3);
  EXPECT_EQ(n.neighbourSum(), 13 + 20 + 23 + 17);
}

TEST_F(Neighbourhood, AnyRowLengthReadsInsideTheHistory) {
  state_.historyPosition = 5;
  for (const std::int32_t row : {INT32_MAX, INT32_MIN + 7, -2147483641, 12345678}) {
    SCOPED_TRACE(row);
    const std::int64_t up = 5 - static_cast<std::int64_t>(row);
    put(up, 99);
    put(up - 3, 98);
    put(5 - 2 * static_cast<std::int64_t>(row), 97);
    const PixelNeighbourhood n = PixelNeighbourhood::around(state_, row);
    EXPECT_EQ(n.up, 99);
    EXPECT_EQ(n.upLeft, 98);
    EXPECT_EQ(n.upUp, 97);
    put(up, 0);
    put(up - 3, 0);
    put(5 - 2 * static_cast<std::int64_t>(row), 0);
  }
}

TEST(PixelContexts, SelectorsAndBlocks) {
  PixelNeighbourhood grey;
  grey.left = grey.up = grey.upLeft = grey.upRight = grey.leftLeft = grey.upUp = 128;
  EXPECT_EQ(grey.contrastLog(), 0);
  EXPECT_EQ(grey.mapSelectors()[5], 64);  // half the mean, lowest contrast class

  PixelNeighbourhood edge;
  edge.left = 10;
  edge.up = 0;
  edge.upLeft = 200;
  edge.upRight = 0;
  edge.leftLeft = 255;
  edge.upUp = 0;
  const auto selectors = edge.mapSelectors();
  EXPECT_EQ(selectors[0], 5);
  EXPECT_EQ(selectors[1], -95);  // arithmetic shift rounds down
  EXPECT_EQ(selectors[2], -118);
  EXPECT_EQ(selectors[4], 5);
  EXPECT_EQ(PixelNeighbourhood::blockBase(selectors[1], 65536), 161 * 256);
  EXPECT_EQ(PixelNeighbourhood::blockBase(300, 65536), 44 * 256);
  EXPECT_EQ(PixelNeighbourhood::blockBase(511, 131072), 511 * 256);

  // Two black and two white neighbours: the largest spread there is.
  PixelNeighbourhood checker;
  checker.left = checker.upLeft = 0;
  checker.up = checker.upRight = 255;
  EXPECT_EQ(checker.contrastLog(), kLogTable[(2 * 255 * 255 - 510 * 510 / 4) >> 2]);
  EXPECT_EQ(checker.mapSelectors()[5], (510 >> 3) | 0x180);
}

// Runs `data` through an archive and back, checks the round trip and returns
// the lines the models printed while the entry was coded.
std::string roundTripLines(const Bytes& data, int level = 0) {
  const RoundTrip run = test::roundTrip(data, {.level = level});
  EXPECT_TRUE(run.packed.result) << run.packed.result.message();
  EXPECT_TRUE(run.unpacked.result) << run.unpacked.result.message();
  EXPECT_EQ(run.unpacked.entryText, run.packed.entryText) << "decoding must see the same images";
  EXPECT_TRUE(run.unpacked.data == data) << "round trip differs";
  return run.packed.entryText;
}

// A real photo (ImageMagick's rose, 70x46): the image inputs alone, through
// one weight set, code it well below what a wrong neighbour gives (about 5.8
// bits a byte with `up` or `left` one byte off, 6.6 without contexts).
TEST(ImageModel, NeighbourContextsPredictAPhoto) {
  const Bytes rose = readFixture("rose.bmp");
  ImageModelHarness harness;
  testing::internal::CaptureStdout();
  harness.feed(rose);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "BMP 70x46 ");
  ASSERT_EQ(harness.imageBytes(), rose.size() - 54);
  EXPECT_LT(harness.imageCost() / static_cast<double>(harness.imageBytes()), 5.65);
  EXPECT_TRUE(harness.consistent());

  EXPECT_EQ(roundTripLines(rose), "BMP 70x46 ");
}

TEST(ImageModel, ImageRunningPastItsFileStaysOnIntoTheNext) {
  BmpFields fields;
  fields.width = 24;
  fields.height = 16;
  fields.imageSize = 72 * 16;
  Bytes data = bmpHeader(fields);
  const Bytes pixels = smoothPixels(72, 600);  // the file ends early
  data.insert(data.end(), pixels.begin(), pixels.end());
  const std::string text = "The next file of the archive is plain text; it follows right away. ";
  while (data.size() < 54 + 1152 + 400) data.insert(data.end(), text.begin(), text.end());

  ImageModelHarness harness;
  testing::internal::CaptureStdout();
  harness.feed(data);
  std::fflush(stdout);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "BMP 24x16 ");
  EXPECT_EQ(harness.reported(54 + 600), 72);       // first byte of the next file
  EXPECT_EQ(harness.reported(54 + 1152 - 1), 72);  // last byte the header claims
  EXPECT_EQ(harness.reported(54 + 1152), 0);
  EXPECT_EQ(harness.imageBytes(), 1152u);

  EXPECT_EQ(roundTripLines(data), "BMP 24x16 ");
}

// Headers whose fields wrap in 32 bits still code and decode exactly, also
// with another image following and at a larger level.
TEST(ImageModel, OddHeadersRoundTrip) {
  Bytes data = tiffFile({{256, kLong, 1, 715827885}, {257, kLong, 1, 30}, {259, kShort, 1, 1}, {277, kShort, 1, 3}},
                        600, 90);  // row length wraps negative
  const Bytes wide = bmpHeader({-715827886, 1, INT32_MAX});  // accepted, ends before it starts
  data.insert(data.end(), wide.begin(), wide.end());
  const Bytes huge = bmpHeader({0x55555556, 1, 8});
  data.insert(data.end(), huge.begin(), huge.end());
  const Bytes image = bmpFile(20, 6);
  data.insert(data.end(), image.begin(), image.end());
  for (int level : {0, 3}) {
    SCOPED_TRACE(level);
    EXPECT_EQ(roundTripLines(data, level), "TIFF 715827885x30x3 BMP 715827882x1 BMP 2x1 BMP 20x6 ");
  }
}

}  // namespace
}  // namespace korvanth::test
