#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "coder/stream_coder.h"

namespace korvanth {
namespace {

std::vector<std::uint8_t> compress(const std::vector<std::uint8_t>& data, int level) {
  TableMemory memory;
  auto* history = memory.allocate<std::uint8_t>(kHistorySize);
  ByteSink sink;
  MainStreamEncoder encoder(sink, memory, history, memoryUnitForLevel(level));
  for (auto b : data) encoder.encodeByte(b);
  encoder.flush();
  return sink.bytes();
}

std::vector<std::uint8_t> decompress(const std::vector<std::uint8_t>& stream, std::size_t n, int level) {
  TableMemory memory;
  auto* history = memory.allocate<std::uint8_t>(kHistorySize);
  ByteSource source(stream);
  MainStreamDecoder decoder(source, memory, history, memoryUnitForLevel(level));
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < n; ++i) out.push_back(static_cast<std::uint8_t>(decoder.decodeByte()));
  return out;
}

TEST(MainStream, RoundTripsTextAndNoise) {
  std::vector<std::uint8_t> data;
  const char* text = "the quick brown fox jumps over the lazy dog. ";
  for (int r = 0; r < 200; ++r)
    for (const char* p = text; *p; ++p) data.push_back(static_cast<std::uint8_t>(*p));
  std::mt19937 rng(1);
  for (int i = 0; i < 5000; ++i) data.push_back(static_cast<std::uint8_t>(rng()));
  const auto packed = compress(data, 0);
  EXPECT_LT(packed.size(), 5000u + 600u);
  EXPECT_EQ(decompress(packed, data.size(), 0), data);
}

}  // namespace
}  // namespace korvanth
