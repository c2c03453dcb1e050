#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>

#include "image_files.h"

namespace korvanth::test {
namespace {

constexpr std::int32_t kMax = INT32_MAX;
constexpr std::int32_t kMin = INT32_MIN;

// Feeds `bytes` through a fresh model and returns what it printed.
std::string feedCapturing(ImageModelHarness& harness, const Bytes& bytes) {
  testing::internal::CaptureStdout();
  harness.feed(bytes);
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

struct BmpCase {
  const char* name;
  BmpFields fields;
  int rowLength;          // reported for the first pixel byte, 0 = not an image
  std::size_t imageBytes; // of the 64 bytes that follow the header
  const char* message;
};

// Each header is followed by 64 bytes; the image (if any) starts right after it.
const BmpCase kBmpCases[] = {
    {"2x2 padded rows", {2, 2, 16}, 8, 16, "BMP 2x2 "},
    {"2x2 below three bytes a pixel", {2, 2, 11}, 0, 0, ""},
    {"2x2 unpadded", {2, 2, 12}, 6, 12, "BMP 2x2 "},
    {"2x2 most padding", {2, 2, 30}, 15, 30, "BMP 5x2 "},
    {"2x2 too much padding", {2, 2, 31}, 0, 0, ""},
    {"paletted", {2, 2, 16, 1078}, 0, 0, ""},
    {"larger info header", {2, 2, 16, 54, 108}, 0, 0, ""},
    {"compressed", {2, 2, 16, 54, 40, 1}, 0, 0, ""},
    {"zero height", {2, 0, 16}, 0, 0, ""},
    {"top-down rows", {2, -2, 16}, 0, 0, ""},
    {"zero width, a pixel of padding", {0, 1, 3}, 3, 3, "BMP 1x1 "},
    {"zero everything", {0, 1, 0}, 0, 0, ""},
    {"negative width", {-1, 1, 6}, 6, 6, "BMP 2x1 "},
    // 3 * width wraps to 2: the 32-bit product admits it.
    {"wrapping width", {0x55555556, 1, 8}, 8, 8, "BMP 2x1 "},
    // 3 * width fits, adding the padding allowance wraps negative: rejected.
    {"largest size, wrapping allowance", {kMax, 1, kMax}, 0, 0, ""},
    // Accepted, but the end position wraps below the current one: no pixels.
    {"largest size, accepted", {-715827886, 1, kMax}, 0, 0, "BMP 715827882x1 "},
    {"largest height", {1, kMax, kMax}, 0, 0, ""},
    {"smallest width", {kMin, 1, 16}, 0, 0, ""},
    {"smallest height", {2, kMin, 16}, 0, 0, ""},
    {"smallest size", {2, 2, kMin}, 0, 0, ""},
    {"largest everything", {kMax, kMax, kMax}, 0, 0, ""},
    {"smallest everything", {kMin, kMin, kMin}, 0, 0, ""},
};

void PrintTo(const BmpCase& c, std::ostream* os) { *os << c.name; }

class BmpDetection : public testing::TestWithParam<BmpCase> {};

TEST_P(BmpDetection, AcceptsExactlyTheSizeRules) {
  const BmpCase& c = GetParam();
  ImageModelHarness harness;
  Bytes file = bmpHeader(c.fields);
  const Bytes pixels = smoothPixels(8, 64);
  file.insert(file.end(), pixels.begin(), pixels.end());

  EXPECT_EQ(feedCapturing(harness, file), c.message);
  EXPECT_EQ(harness.reported(53), 0);
  EXPECT_EQ(harness.reported(54), c.rowLength);
  EXPECT_EQ(harness.imageBytes(), c.imageBytes);
  // The image bytes are the ones right after the header.
  if (c.imageBytes > 0) {
    EXPECT_NE(harness.reported(54 + c.imageBytes - 1), 0);
    EXPECT_EQ(harness.reported(54 + c.imageBytes), 0);
  }
  EXPECT_TRUE(harness.consistent());
}

INSTANTIATE_TEST_SUITE_P(Headers, BmpDetection, testing::ValuesIn(kBmpCases), [](const auto& testInfo) {
  std::string name = testInfo.param.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

// Every combination of extreme fields: never a crash, an out-of-bounds read
// or signed overflow, and an accepted header always gives rows of at least
// one pixel.
TEST(BmpDetection, ExtremeFieldCombinationsStayDefined) {
  const std::int32_t extremes[] = {kMin, kMin + 1, -1, 0, 1, 3, 0x55555556, kMax - 1, kMax};
  auto harness = std::make_unique<ImageModelHarness>();
  testing::internal::CaptureStdout();
  for (std::int32_t width : extremes) {
    for (std::int32_t height : extremes) {
      for (std::int32_t size : extremes) {
        harness->feed(bmpHeader({width, height, size}));
        const ImageDetector& detector = harness->model().detector();
        const std::int64_t pos = harness->state().historyPosition;
        if (detector.imageEnd() > pos) {
          EXPECT_GE(detector.rowLength(), 3) << width << " " << height << " " << size;
          harness->feed(smoothPixels(8, 64));
          EXPECT_TRUE(harness->consistent());
          // Start afresh so that the next header is looked at.
          if (detector.imageEnd() > harness->state().historyPosition) harness = std::make_unique<ImageModelHarness>();
        }
      }
    }
  }
  std::fflush(stdout);
  testing::internal::GetCapturedStdout();
  EXPECT_TRUE(harness->consistent());
}

// A 32-bit BMP of width 9 or less passes the size rules of a 24-bit one
// (its rows look like 3-byte pixels with padding): format 1 models it as
// one, format 2 reads the bits-per-pixel field too.
TEST(BmpDetection, Format2WantsTwentyFourBitsPerPixel) {
  struct Case {
    BmpFields fields;
    const char* format1;
    const char* format2;
  } cases[] = {
      {{3, 2, 24, 54, 40, 0, 32}, "BMP 4x2 ", ""},
      {{9, 1, 36, 54, 40, 0, 32}, "BMP 12x1 ", ""},
      {{3, 2, 24, 54, 40, 0, 16}, "BMP 4x2 ", ""},
      {{3, 2, 24, 54, 40, 0, 24}, "BMP 4x2 ", "BMP 4x2 "},
      {{2, 2, 16}, "BMP 2x2 ", "BMP 2x2 "},
  };
  for (const Case& c : cases) {
    for (int format : {1, 2}) {
      SCOPED_TRACE(std::to_string(c.fields.bitsPerPixel) + " bits, width " + std::to_string(c.fields.width) +
                   ", format " + std::to_string(format));
      ImageModelHarness harness(0, format);
      Bytes file = bmpHeader(c.fields);
      const Bytes pixels = smoothPixels(8, 64);
      file.insert(file.end(), pixels.begin(), pixels.end());
      const char* expected = format == 1 ? c.format1 : c.format2;
      EXPECT_EQ(feedCapturing(harness, file), expected);
      EXPECT_EQ(harness.imageBytes() > 0, *expected != '\0');
    }
  }
}

struct TiffCase {
  const char* name;
  Bytes file;
  int rowLength;  // reported from file offset 204 on, 0 = not an image
  std::size_t imageEnd;  // file offset one past the last image byte
  const char* message;
};

std::vector<TiffEntry> withEntry(std::vector<TiffEntry> entries, std::size_t index, TiffEntry replacement) {
  entries.at(index) = replacement;
  return entries;
}

std::vector<TiffCase> tiffCases() {
  const auto rgb = tiffEntries(100, 50, 3);
  std::vector<TiffCase> cases = {
      {"rgb 100x50", tiffFile(rgb, 15000, 300), 300, 4 + 15000, "TIFF 100x50x3 "},
      {"grey 60x40", tiffFile(tiffEntries(60, 40, 1), 2400, 60), 60, 4 + 2400, "TIFF 60x40x1 "},
      {"big-endian", tiffFile(rgb, 15000, 300, {8, true}), 0, 0, ""},
      {"directory at 16", tiffFile(rgb, 15000, 300, {16, false}), 0, 0, ""},
      {"5x10 pixels", tiffFile(tiffEntries(5, 10, 3), 150, 15), 0, 0, ""},
      // Allowed by the pixel count but over before the directory is parsed.
      {"ends before detection", tiffFile(tiffEntries(10, 6, 3), 180, 30), 0, 0, ""},
      {"ends at the detection point", tiffFile(tiffEntries(40, 5, 1), 200, 40), 0, 0, ""},
      {"compressed", tiffFile(tiffEntries(100, 50, 3, 5), 15000, 300), 0, 0, ""},
      {"four samples", tiffFile(tiffEntries(100, 50, 4), 20000, 400), 0, 0, ""},
      {"width as a list", tiffFile(withEntry(rgb, 0, {256, kShort, 2, 100}), 15000, 300), 0, 0, ""},
      {"width as a rational", tiffFile(withEntry(rgb, 0, {256, kRational, 1, 100}), 15000, 300), 0, 0, ""},
      {"negative width", tiffFile(withEntry(rgb, 0, {256, kLong, 1, 0xFFFFFFFF}), 15000, 300), 0, 0, ""},
      // Both dimensions at the limit: the pixel count wraps to 1.
      {"largest dimensions",
       tiffFile(withEntry(withEntry(rgb, 0, {256, kLong, 1, 0x7FFFFFFF}), 1, {257, kLong, 1, 0x7FFFFFFF}), 400, 300),
       0, 0, ""},
      // 3 * width wraps to a negative row length while the end lands 10 bytes
      // past the detection point: a valid, odd image.
      {"wrapping row length",
       tiffFile(withEntry(withEntry(rgb, 0, {256, kLong, 1, 715827885}), 1, {257, kLong, 1, 30}), 400, 300),
       -2147483641, 214, "TIFF 715827885x30x3 "},
  };

  // Only entries that end before the detection point are read: the 16th
  // entry is seen, a 17th is not.
  auto padded = [&](std::size_t fillers) {
    std::vector<TiffEntry> entries;
    for (std::size_t i = 0; i < fillers; ++i) entries.push_back({269, 2, 8, 0});  // document name
    entries.push_back({257, kShort, 1, 50});
    entries.push_back({259, kShort, 1, 1});
    entries.push_back({277, kShort, 1, 3});
    entries.push_back({256, kShort, 1, 100});
    return entries;
  };
  cases.push_back({"width in entry 16", tiffFile(padded(12), 15000, 300), 300, 4 + 15000, "TIFF 100x50x3 "});
  cases.push_back({"width in entry 17", tiffFile(padded(13), 15000, 300), 0, 0, ""});
  // The entry count limits the entries read.
  auto shortCount = tiffFile(rgb, 15000, 300);
  shortCount[8] = 6;  // width (entry 1) is read, samples (entry 7) is not
  cases.push_back({"entry count 6", shortCount, 0, 0, ""});
  return cases;
}

TEST(TiffDetection, ParsesTheFirstDirectoryTwoHundredBytesIn) {
  for (const TiffCase& c : tiffCases()) {
    SCOPED_TRACE(c.name);
    ImageModelHarness harness;
    EXPECT_EQ(feedCapturing(harness, c.file), c.message);
    EXPECT_EQ(harness.reported(203), 0);
    EXPECT_EQ(harness.reported(204), c.rowLength);
    if (c.rowLength != 0) {
      EXPECT_NE(harness.reported(c.imageEnd - 1), 0);
      EXPECT_EQ(harness.imageBytes(), c.imageEnd - 204);
    } else {
      EXPECT_EQ(harness.imageBytes(), 0u);
    }
    EXPECT_TRUE(harness.consistent());
  }
}

TEST(TiffDetection, FindsOneImageAfterAnother) {
  Bytes data = tiffFile(tiffEntries(100, 50, 3), 15000, 300);
  const Bytes grey = tiffFile(tiffEntries(60, 40, 1), 2400, 60);
  const std::size_t second = data.size();
  data.insert(data.end(), grey.begin(), grey.end());
  ImageModelHarness harness;
  EXPECT_EQ(feedCapturing(harness, data), "TIFF 100x50x3 TIFF 60x40x1 ");
  EXPECT_EQ(harness.reported(second + 204), 60);
  EXPECT_EQ(harness.imageBytes(second), 2400u - 200u);
}

TEST(ImageFiles, ImageMagickOutput) {
  ImageModelHarness bmp;
  EXPECT_EQ(feedCapturing(bmp, readFixture("gradient_7x5.bmp")), "BMP 8x5 ");
  EXPECT_EQ(bmp.reported(54), 24);
  EXPECT_EQ(bmp.imageBytes(), 120u);
  // ImageMagick writes the directory after the pixels, which is not looked for.
  ImageModelHarness tiff;
  EXPECT_EQ(feedCapturing(tiff, readFixture("gradient_20x10_directory_at_end.tif")), "");
  EXPECT_EQ(tiff.imageBytes(), 0u);
}

}  // namespace
}  // namespace korvanth::test
