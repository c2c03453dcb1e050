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

}  // namespace
}  // namespace korvanth::testing
