#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <string>

#include "tests/model/jpeg/coding_harness.h"
#include "tests/model/jpeg/jpeg_builder.h"
#include "tests/support/archive_round_trip.h"

namespace korvanth::testing {
namespace {

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

Bytes join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

std::size_t find(const Bytes& data, const Bytes& pattern) {
  return static_cast<std::size_t>(std::search(data.begin(), data.end(), pattern.begin(), pattern.end()) -
                                  data.begin());
}

// The model stays silent outside images, reports an image from SOI+APPn on,
// and adds one input for every bit from the SOS component count to the end
// of the scan, with or without a baseline layout. Without one, the bit at
// which the layout would be built is not predicted.
TEST(JpegModel, ReportsImagesAndPredictsTheirScans) {
  for (const int frameMarker : {0xC0, 0xC2}) {
    SCOPED_TRACE(frameMarker);
    JpegBuilder image;
    image.soi().app0().dqt().frame(frameMarker, 32, 8, {{1, 0x11}}).dht().sos({{1, 0x00}});
    image.block(12, {{0, 3}, {4, -7}}).block(-2).block(0, {{1, 1}}).block(5).eoi();
    const Bytes before = text("plain text before the image ");
    const Bytes jpeg = image.bytes();
    const Bytes data = join({before, jpeg, text(" and text after it")});
    // Seen at the boundary after FF D8 FF E0; reported from the next one on.
    const std::size_t imageStart = before.size() + 5;
    const std::size_t sos = before.size() + find(jpeg, {0xFF, 0xDA});
    const std::size_t scanStart = sos + 5;                                             // after the count
    const std::size_t dataStart = sos + 2 + 256 * data[sos + 2] + data[sos + 3];
    const std::size_t imageEnd = before.size() + jpeg.size();                          // after FF D9

    ::testing::internal::CaptureStdout();
    const std::vector<ModelStep> steps = runModel(data);
    std::fflush(stdout);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), frameMarker == 0xC0 ? "JPEG 32x8 " : "");

    for (std::size_t i = 0; i < steps.size(); ++i) {
      const std::size_t nextByte = (i + 1) / 8;  // the byte the predicted bit belongs to
      const bool reported = nextByte >= imageStart && nextByte <= imageEnd;
      const bool layoutStop = frameMarker != 0xC0 && i + 1 == 8 * dataStart + 1;
      const bool predicted = nextByte >= scanStart && nextByte < imageEnd && !layoutStop;
      ASSERT_EQ(steps[i].result, reported ? 1 : 0) << "bit " << i;
      ASSERT_EQ(steps[i].inputs, predicted ? 1 : 0) << "bit " << i;
    }
  }
}

// Each group of up to three code bits walks one slot's tree: byte 1 for the
// first bit, 2 or 5 for the second, 3, 4, 6 or 7 for the third.
TEST(JpegModel, WalksTheSlotTreeAlongTheCodeBits) {
  JpegBuilder image;
  image.soi().app0().dqt().sof0(32, 8, {{1, 0x11}}).dht().sos({{1, 0x00}});
  const Bytes header = image.bytes();
  const Bytes data = join({header, {0xBC, 0x00}});  // DC code 1011, then its extra bits 1100...

  BitFeeder feeder;
  JpegModel model(feeder.state());
  WeightMixer mainMixer(feeder.memory(), 8, 1, 1);
  std::vector<int> bytesUsed;
  ::testing::internal::CaptureStdout();
  feeder.feed(data, [&] {
    mainMixer.update(feeder.state().lastBit);
    model.predictJpeg(mainMixer);
    if (feeder.state().historyPosition >= static_cast<std::int32_t>(header.size())) {
      bytesUsed.push_back(model.stateByteInSlot(0));
    }
    mainMixer.predict();
  });
  ::testing::internal::GetCapturedStdout();
  // Groups of code bits 1 0 1 | 1 1 1 | 0 0 ...
  const std::vector<int> expected = {1, 5, 6, 1, 5, 7, 1, 2, 3};
  ASSERT_GE(bytesUsed.size(), expected.size());
  EXPECT_EQ(std::vector<int>(bytesUsed.begin(), bytesUsed.begin() + 9), expected);
}

TEST(JpegModel, RoundTripsImagesAmongOtherData) {
  const Bytes baseline = readFile(fixturePath("baseline_420_restart.jpg"));
  const Bytes progressive = readFile(fixturePath("progressive.jpg"));
  ASSERT_GT(baseline.size(), 1000u);
  ASSERT_GT(progressive.size(), 1000u);
  const Bytes data = join({text("header of a larger file\n"), baseline, progressive, baseline, text("\ntrailer")});

  const test::RoundTrip run = test::roundTrip(data);
  ASSERT_TRUE(run.packed.result) << run.packed.result.message();
  EXPECT_TRUE(run.unpacked.result) << run.unpacked.result.message();
  EXPECT_TRUE(run.unpacked.data == data);
  // Two baseline images, each seen by compressor and decompressor.
  EXPECT_EQ(run.packed.entryText, "JPEG 96x72 JPEG 96x72 ");
  EXPECT_EQ(run.unpacked.entryText, "JPEG 96x72 JPEG 96x72 ");
}

// The same bytes with the APP0 marker turned into a COM marker are not
// taken for an image and are coded by the general models alone.
TEST(JpegModel, CompressesScanDataFarBetterThanTheGeneralModels) {
  const Bytes baseline = readFile(fixturePath("baseline_420_restart.jpg"));
  ASSERT_EQ(baseline[3], 0xE0);
  Bytes unrecognised = baseline;
  unrecognised[3] = 0xFE;
  const test::Packed withModel = test::pack(baseline);
  const test::Packed without = test::pack(unrecognised);
  ASSERT_TRUE(withModel.result && without.result);
  EXPECT_EQ(withModel.entryText, "JPEG 96x72 ");
  EXPECT_EQ(without.entryText, "");
  // The entry's own coded bytes: the archive's header and trailer are the
  // same for both and would only blur the comparison.
  const auto modelled = static_cast<std::size_t>(withModel.codedBytes);
  const auto general = static_cast<std::size_t>(without.codedBytes);
  std::printf("%zu bytes: %zu with the JPEG model, %zu without\n", baseline.size(), modelled, general);
  EXPECT_LT(modelled, general * 93 / 100);
}

// Cut and damaged images must code like any other bytes: exactly, and
// without reading outside the tracker's tables.
TEST(JpegModel, RoundTripsTruncatedAndCorruptedImages) {
  const Bytes baseline = readFile(fixturePath("baseline_420_restart.jpg"));
  std::vector<Bytes> inputs;
  for (std::size_t cut = 300; cut < baseline.size(); cut += 700) {
    inputs.push_back(join({Bytes(baseline.begin(), baseline.begin() + static_cast<std::ptrdiff_t>(cut)), baseline}));
  }
  std::mt19937 random(2024);
  for (int round = 0; round < 4; ++round) {
    Bytes damaged = baseline;
    for (int flip = 0; flip < 6; ++flip) {
      damaged[random() % damaged.size()] ^= static_cast<std::uint8_t>(1 + random() % 255);
    }
    inputs.push_back(damaged);
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    EXPECT_TRUE(test::roundTrip(inputs[i]).exact(inputs[i])) << "input " << i;
  }
}

// Ordinary binary data: 16-byte records of a counter, a small value and a
// word, which the order-n and record models code well.
Bytes ordinaryRecords(std::size_t size, std::uint32_t seed) {
  static const char* const kWords[] = {"model", "codes", "every", "byte", "file", "bits", "context", "mixing"};
  std::mt19937 random(seed);
  Bytes data;
  for (std::uint32_t n = 0; data.size() < size; ++n) {
    const std::uint32_t value = random() % 50;
    for (int k = 0; k < 4; ++k) data.push_back(static_cast<std::uint8_t>((n * 3) >> (8 * k)));
    for (int k = 0; k < 4; ++k) data.push_back(static_cast<std::uint8_t>(value >> (8 * k)));
    std::string word = kWords[random() % std::size(kWords)];
    word.resize(8, '\0');
    data.insert(data.end(), word.begin(), word.end());
  }
  data.resize(size);
  return data;
}

// The JPEG start pattern FF D8 FF E8 inside ordinary data. Format 1 takes it
// for an image and codes everything after it in the JPEG mode; format 2
// ends the mode where the bytes stop being a JPEG header: right away when
// the first segment's content does not begin with a name, else at the end
// of that first segment, whose length is the two bytes after the pattern.
TEST(JpegModel, FalseStartCostsFormat2AtMostItsFirstSegment) {
  const Bytes text = ordinaryRecords(64000, 5);
  struct Case {
    const char* name;
    Bytes afterPattern;   // the first segment's length and the start of its content
    std::int64_t format2Cost;  // at most this many more coded bytes than without the pattern
  } cases[] = {
      {"no name", {0x20, 0x00, 0x20}, 16},
      // A length of 0x2000 and a letter: 8 KB in the JPEG mode.
      {"a name", {0x20, 0x00, 't'}, 0x2000 / 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    constexpr std::size_t kAt = 16000;
    Bytes plain = text;
    plain.insert(plain.begin() + kAt, c.afterPattern.begin(), c.afterPattern.end());
    Bytes withPattern = plain;
    const Bytes pattern = {0xFF, 0xD8, 0xFF, 0xE8};
    withPattern.insert(withPattern.begin() + kAt, pattern.begin(), pattern.end());
    std::int64_t cost[3] = {};
    for (int format : {1, 2}) {
      SCOPED_TRACE("format " + std::to_string(format));
      const test::Packed withIt = test::pack(withPattern, {.format = format});
      const test::Packed without = test::pack(plain, {.format = format});
      ASSERT_TRUE(withIt.result && without.result);
      if (format == 2) {
        EXPECT_EQ(test::unpack(withIt.archive).data, withPattern);
      }
      cost[format] = withIt.codedBytes - without.codedBytes;
    }
    EXPECT_LE(cost[2], c.format2Cost) << cost[2];
    // Format 1 loses the modelling of all the rest: over a bit a byte.
    const auto rest = static_cast<std::int64_t>(plain.size() - kAt);
    EXPECT_GT(cost[1], rest / 8) << cost[1];
  }
}

}  // namespace
}  // namespace korvanth::testing
