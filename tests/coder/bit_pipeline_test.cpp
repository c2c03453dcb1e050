// The per-bit step: the byte state and history it keeps, the refinement chain
// it builds from the model set and four estimators, and whole main streams:
// independent coders in one process, short streams, the history wrap.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string_view>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "coder/bit_pipeline.h"
#include "coder/stream_coder.h"
#include "tests/model/primitives/bit_feeder.h"
#include "tests/support/main_stream.h"

namespace korvanth {
namespace {

constexpr int kLevel = 0;

struct PipelineRun {
  TableMemory memory;
  std::uint8_t* history = memory.allocate<std::uint8_t>(kHistorySize);
  BitPipeline pipeline{memory, history, memoryUnitForLevel(kLevel)};

  void advanceByte(int c) {
    for (int i = 7; i >= 0; --i) pipeline.advance((c >> i) & 1);
  }
};

std::vector<std::uint8_t> sampleText(int repeats) {
  std::string text;
  for (int i = 0; i < repeats; ++i) {
    text += "Line " + std::to_string(i % 17) + ": the order contexts, the match model and the mixer. ";
  }
  return {text.begin(), text.end()};
}

TEST(BitPipeline, ByteStateAfterBitsAndBytes) {
  PipelineRun run;
  const CodingState& s = run.pipeline.state();
  EXPECT_EQ(run.pipeline.probability(), 2048);  // the first bit of a run
  run.pipeline.advance(0);
  EXPECT_EQ(s.partialByte, 2);
  EXPECT_EQ(s.bitPosition, 1);
  EXPECT_EQ(s.historyPosition, 0);
  for (int bit : {1, 0, 0, 0, 0, 0, 1}) run.pipeline.advance(bit);  // completes 0x41
  EXPECT_EQ(s.partialByte, 1);
  EXPECT_EQ(s.bitPosition, 0);
  EXPECT_EQ(s.historyPosition, 1);
  EXPECT_EQ(s.history[0], 0x41);
  EXPECT_EQ(s.back(1), 0x41);
  for (int c = 0x42; c <= 0x45; ++c) run.advanceByte(c);
  EXPECT_EQ(s.recentBytes, 0x42434445u);
  EXPECT_EQ(s.historyPosition, 5);
  EXPECT_EQ(s.back(5), 0x41);
}

TEST(BitPipeline, RefinementChainOverTheModelSet) {
  // The same bits through a bare model set and four estimators, combined as
  // the chain is defined, with its hashes in their written-out forms.
  PipelineRun run;
  testing::BitFeeder mirror;
  TableMemory stageMemory;
  SecondaryEstimator orderZero(stageMemory, 256), orderOne(stageMemory, 65536), orderTwo(stageMemory, 65536),
      orderThree(stageMemory, 65536);
  MixingPredictor predictor(mirror.state);
  const CodingState& s = mirror.state;
  int bitsCompared = 0;
  int lowest = 4095, highest = 0;
  for (std::uint8_t byte : sampleText(25)) {
    for (int i = 7; i >= 0; --i) {
      const int bit = (byte >> i) & 1;
      run.pipeline.advance(bit);
      mirror.pushBit(bit);
      const std::uint32_t c1 = s.back(1), c2 = s.back(2), c3 = s.back(3);
      std::uint32_t h2 = c1 * 200002979u + c2 * 30005491u - 230011545u;
      h2 ^= h2 >> 9;
      h2 ^= (c1 >> 2) ^ (c2 >> 3) ^ 0x0BFFFFFFu;
      std::uint32_t h3 = c1 * 200002979u + c2 * 30005491u + c3 * 50004239u - 180007306u;
      h3 ^= h3 >> 9;
      h3 ^= (c1 >> 2) ^ (c2 >> 3) ^ (c3 >> 4) ^ 0x04000000u;

      const int pr = predictor.predict();
      const int a = orderZero.refine(pr, s.partialByte, bit);
      const int p1 = (pr + 3 * a) >> 2;
      const int b = orderOne.refine(p1, s.partialByte + 256 * static_cast<int>(c1), bit);
      const int c = orderTwo.refine(p1, static_cast<int>((h2 & 0xFFFF) ^ static_cast<std::uint32_t>(s.partialByte)), bit);
      const int d = orderThree.refine(p1, static_cast<int>((h3 & 0xFFFF) ^ static_cast<std::uint32_t>(s.partialByte)), bit);
      ASSERT_EQ(run.pipeline.probability(), (b + 2 * c + d + 2) >> 2) << "bit " << bitsCompared;
      ++bitsCompared;
      lowest = std::min(lowest, run.pipeline.probability());
      highest = std::max(highest, run.pipeline.probability());
    }
  }
  // The models learnt, so the comparison was not between constants.
  EXPECT_LT(lowest, 200);
  EXPECT_GT(highest, 3900);
}

TEST(MainStream, CodersInOneProcessShareNothing) {
  const auto data = sampleText(30);
  TableMemory memoryA, memoryB;
  auto* historyA = memoryA.allocate<std::uint8_t>(kHistorySize);
  auto* historyB = memoryB.allocate<std::uint8_t>(kHistorySize);
  ByteSink sinkA, sinkB;
  MainStreamEncoder a(sinkA, memoryA, historyA, memoryUnitForLevel(kLevel));
  MainStreamEncoder b(sinkB, memoryB, historyB, memoryUnitForLevel(kLevel));
  for (std::uint8_t byte : data) {
    a.encodeByte(byte);
    b.encodeByte(byte);
  }
  a.flush();
  b.flush();
  const auto alone = test::encodeMainStream(data, kLevel);
  EXPECT_EQ(sinkA.bytes(), alone);
  EXPECT_EQ(sinkB.bytes(), alone);
  EXPECT_LT(alone.size(), data.size() / 4);
  EXPECT_EQ(test::decodeMainStream(alone, data.size(), kLevel), data);
}

TEST(MainStream, ShortStreamsDecodeExactlyFromTheirOwnBytes) {
  // Decoding reads from exactly the coded bytes, so a stream that needed more
  // than five bytes past its end would fail here as damaged.
  std::mt19937 rng(5);
  for (int length = 0; length <= 24; ++length) {
    std::vector<std::uint8_t> data;
    const bool constant = length % 3 == 0;
    for (int i = 0; i < length; ++i) data.push_back(constant ? 0 : static_cast<std::uint8_t>(rng()));
    const auto stream = test::encodeMainStream(data, kLevel);
    ASSERT_NO_THROW(EXPECT_EQ(test::decodeMainStream(stream, data.size(), kLevel), data)) << "length " << length;
  }
}

TEST(MainStream, HistoryWrapsAfterFourMebibytes) {
  // Both sides start just before the wrap, as after 2^22 - 2 bytes.
  const std::vector<std::uint8_t> data = {0xA1, 0xA2, 0xA3, 0xA4, 0xA1, 0xA2, 0xA3, 0xA4};
  constexpr std::int32_t kStart = static_cast<std::int32_t>(kHistorySize) - 2;
  TableMemory memory;
  auto* history = memory.allocate<std::uint8_t>(kHistorySize);
  history[0] = 0x99;
  ByteSink sink;
  MainStreamEncoder encoder(sink, memory, history, memoryUnitForLevel(kLevel));
  encoder.state().historyPosition = kStart;
  for (int i = 0; i < 4; ++i) encoder.encodeByte(data[i]);
  const CodingState& s = encoder.state();
  EXPECT_EQ(history[kHistorySize - 2], 0xA1);
  EXPECT_EQ(history[kHistorySize - 1], 0xA2);
  EXPECT_EQ(history[0], 0xA3);  // byte 2^22 overwrites byte 0
  EXPECT_EQ(history[1], 0xA4);
  EXPECT_EQ(s.back(1), 0xA4);
  EXPECT_EQ(s.back(3), 0xA2);
  EXPECT_EQ(s.back(4), 0xA1);
  for (int i = 4; i < 8; ++i) encoder.encodeByte(data[i]);
  encoder.flush();

  TableMemory decoderMemory;
  auto* decoderHistory = decoderMemory.allocate<std::uint8_t>(kHistorySize);
  decoderHistory[0] = 0x99;
  ByteSource source(sink.bytes());
  MainStreamDecoder decoder(source, decoderMemory, decoderHistory, memoryUnitForLevel(kLevel));
  decoder.state().historyPosition = kStart;
  for (std::uint8_t expected : data) EXPECT_EQ(decoder.decodeByte(), expected);
}

// Keeps the models' lines.
struct CollectedMessages final : RunMessages {
  std::string lines;
  void text(std::string_view formatted) override { lines += formatted; }
  void fileProgressStart() override {}
  void fileProgress(double) override {}
  void fileProgressEnd() override {}
};

std::vector<std::uint8_t> fixture(const std::string& path) {
  std::ifstream in(std::string(KORVANTH_SOURCE_DIR) + "/" + path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Format 2 keeps positions in 64 bits (the models' 32-bit tables modulo
// 2^32): a stream that passes 2^31 or 2^32 codes its images and text as well
// as one that starts at 0, and decodes.
TEST(MainStream, Format2CodesAlikeWherePositionsPass32Bits) {
  std::vector<std::uint8_t> data = sampleText(40);
  for (const char* path : {"tests/model/image/data/rose.bmp", "tests/model/jpeg/data/baseline_420_restart.jpg"}) {
    const std::vector<std::uint8_t> file = fixture(path);
    data.insert(data.end(), file.begin(), file.end());
    const std::vector<std::uint8_t> text = sampleText(20);
    data.insert(data.end(), text.begin(), text.end());
  }
  const FormatRules rules = FormatRules::forVersion(2, kLevel);
  // Starts a little before the boundary, at a multiple of the history size
  // less 1000 bytes, so that the history slots are those of a run from 0.
  const std::int64_t starts[] = {0, (std::int64_t{1} << 31) - 1000, (std::int64_t{1} << 32) - 1000,
                                 (std::int64_t{3} << 32) - 1000};
  std::size_t fromZero = 0;
  for (const std::int64_t start : starts) {
    SCOPED_TRACE(start);
    TableMemory memory;
    auto* history = memory.allocate<std::uint8_t>(rules.historySize);
    ByteSink sink;
    MainStreamEncoder encoder(sink, memory, history, memoryUnitForLevel(kLevel), rules);
    CollectedMessages messages;
    encoder.state().messages = &messages;
    encoder.state().historyPosition = start;
    for (std::uint8_t c : data) encoder.encodeByte(c);
    encoder.flush();
    EXPECT_EQ(messages.lines, "BMP 70x46 JPEG 96x72 ");
    if (start == 0) fromZero = sink.bytes().size();
    EXPECT_LT(sink.bytes().size(), fromZero + fromZero / 100);

    TableMemory decoderMemory;
    auto* decoderHistory = decoderMemory.allocate<std::uint8_t>(rules.historySize);
    ByteSource source(sink.bytes());
    MainStreamDecoder decoder(source, decoderMemory, decoderHistory, memoryUnitForLevel(kLevel), rules);
    decoder.state().historyPosition = start;
    std::vector<std::uint8_t> decoded;
    for (std::size_t i = 0; i < data.size(); ++i) decoded.push_back(static_cast<std::uint8_t>(decoder.decodeByte()));
    EXPECT_EQ(decoded, data);
  }
}

}  // namespace
}  // namespace korvanth
