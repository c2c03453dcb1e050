// The binary arithmetic coder on its own: exact output for fixed sequences
// (the split, the deferred bits and the flush), extreme probabilities, and
// decoding of random sequences with whatever follows the stream's end, never
// reading more than five bytes past it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "coder/arithmetic_coder.h"
#include "coder/byte_stream.h"

namespace korvanth {
namespace {

struct CodedBit {
  int bit, probability;
};

std::vector<std::uint8_t> encodeAll(const std::vector<CodedBit>& bits) {
  ByteSink sink;
  ArithmeticEncoder encoder(sink);
  for (const CodedBit& b : bits) encoder.encode(b.bit, b.probability);
  encoder.flush();
  return sink.bytes();
}

// Decodes every bit from `source`; returns how many came back wrong.
int decodeErrors(ByteSource& source, const std::vector<CodedBit>& bits) {
  ArithmeticDecoder decoder(source);
  int errors = 0;
  for (const CodedBit& b : bits) errors += decoder.decode(b.probability) != b.bit;
  return errors;
}

std::uint32_t digest(const std::vector<std::uint8_t>& bytes) {
  std::uint32_t h = 0x811C9DC5u;
  for (std::uint8_t b : bytes) h = (h ^ b) * 16777619u;
  return h;
}

std::vector<CodedBit> alternating(int count) {
  std::vector<CodedBit> bits;
  for (int i = 0; i < count; ++i) bits.push_back({i % 2 == 0 ? 1 : 0, 2048});
  return bits;
}

TEST(ArithmeticCoder, NoBitCodedGivesAnEmptyStream) {
  EXPECT_TRUE(encodeAll({}).empty());
}

TEST(ArithmeticCoder, DeferredBitsComeOutOppositeTheBitThatResolvesThem) {
  // Alternating bits at p = 2048 keep the interval around the middle and
  // build up deferred bits: after 24 bits thirteen are pending and the flush
  // emits them as zeros after its 1; by 32 bits a run of 14 was resolved.
  struct Case {
    int bits;
    std::vector<std::uint8_t> stream;
  };
  const Case cases[] = {
      {16, {0x55, 0x60}},
      {24, {0x55, 0x60, 0x00}},
      {32, {0x55, 0x60, 0x00, 0x39}},
      {64, {0x55, 0x60, 0x00, 0x38, 0xE3, 0x8E, 0x38, 0xE4}},
  };
  for (const Case& c : cases) {
    const auto bits = alternating(c.bits);
    const auto stream = encodeAll(bits);
    EXPECT_EQ(stream, c.stream) << c.bits << " bits";
    ByteSource source(stream);
    EXPECT_EQ(decodeErrors(source, bits), 0) << c.bits << " bits";
  }
}

TEST(ArithmeticCoder, FixedSequenceGivesTheDefinedStream) {
  // 3000 bits from a linear congruential generator: probabilities over the
  // whole 0..4095 range (extremes included), bits drawn with them.
  std::uint32_t x = 1;
  auto next = [&x] { return x = x * 1103515245u + 12345u; };
  std::vector<CodedBit> bits;
  for (int i = 0; i < 3000; ++i) {
    const int p = static_cast<int>((next() >> 20) & 4095);
    const int bit = static_cast<int>((next() >> 16) & 4095) < p ? 1 : 0;
    bits.push_back({bit, p});
  }
  const auto stream = encodeAll(bits);
  ASSERT_EQ(stream.size(), 274u);
  EXPECT_EQ(std::vector<std::uint8_t>(stream.begin(), stream.begin() + 4), (std::vector<std::uint8_t>{0xCD, 0x31, 0x98, 0xD1}));
  EXPECT_EQ(digest(stream), 0xACB4D710u);
  ByteSource source(stream);
  EXPECT_EQ(decodeErrors(source, bits), 0);
}

TEST(ArithmeticCoder, ExtremeProbabilitiesStillCodeTheUnlikelyBit) {
  // A 1 at p = 0 and a 0 at p = 4095 each get 1/8192 of the interval: about
  // 13 bits apiece.
  for (const CodedBit unlikely : {CodedBit{1, 0}, CodedBit{0, 4095}}) {
    const std::vector<CodedBit> bits(16, unlikely);
    const auto stream = encodeAll(bits);
    EXPECT_GE(stream.size(), 16u * 13 / 8 - 1);
    EXPECT_LE(stream.size(), 16u * 13 / 8 + 2);
    ByteSource source(stream);
    EXPECT_EQ(decodeErrors(source, bits), 0);
  }
  // The likely bit at the extremes costs almost nothing.
  EXPECT_LE(encodeAll(std::vector<CodedBit>(8000, CodedBit{0, 0})).size(), 2u);
  EXPECT_LE(encodeAll(std::vector<CodedBit>(8000, CodedBit{1, 4095})).size(), 2u);
}

// Random sequences of every flavour: short and long, skewed and extreme
// probabilities, bits that follow or defy them.
std::vector<CodedBit> randomSequence(std::mt19937& rng) {
  const int length = static_cast<int>(rng() % 3) == 0 ? static_cast<int>(rng() % 40) : static_cast<int>(rng() % 3000);
  const int flavour = static_cast<int>(rng() % 4);
  std::vector<CodedBit> bits;
  for (int i = 0; i < length; ++i) {
    int p;
    switch (flavour) {
      case 0: p = static_cast<int>(rng() % 4096); break;
      case 1: p = rng() % 2 ? static_cast<int>(rng() % 8) : 4095 - static_cast<int>(rng() % 8); break;
      case 2: p = 2048 + static_cast<int>(rng() % 64) - 32; break;
      default: p = static_cast<int>(rng() % 2) * 4095; break;
    }
    const bool followsP = static_cast<int>(rng() % 4096) < (flavour == 3 ? 4000 : 4096);
    const int bit = followsP ? (static_cast<int>(rng() % 4096) < p) : static_cast<int>(rng() % 2);
    bits.push_back({bit, p});
  }
  return bits;
}

TEST(ArithmeticCoder, RandomSequencesDecodeNeverReadingMoreThanFiveBytesPastTheEnd) {
  std::mt19937 rng(20261222);
  int mostPastEnd = 0;
  for (int round = 0; round < 1500; ++round) {
    const auto bits = randomSequence(rng);
    const auto stream = encodeAll(bits);
    ByteSource source(stream);  // throws DamagedStream beyond five bytes past the end
    ASSERT_NO_THROW(ASSERT_EQ(decodeErrors(source, bits), 0)) << "round " << round;
    const auto pastEnd = static_cast<int>(source.offset() - static_cast<std::int64_t>(stream.size()));
    ASSERT_LE(pastEnd, ByteSource::kMaxBytesPastEnd) << "round " << round;
    mostPastEnd = std::max(mostPastEnd, pastEnd);
  }
  // The bound is reached, so it is not looser than valid streams need.
  EXPECT_EQ(mostPastEnd, ByteSource::kMaxBytesPastEnd);
}

TEST(ArithmeticCoder, BytesAroundTheStreamInAFileAreNeverRead) {
  std::mt19937 rng(99);
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  for (int round = 0; round < 40; ++round) {
    auto bits = randomSequence(rng);
    if (round == 0) {
      // One stream longer than the source's 64 KiB read chunk.
      bits.clear();
      for (int i = 0; i < 1200000; ++i) bits.push_back({static_cast<int>(rng() % 2), 2048});
    }
    const auto stream = encodeAll(bits);
    // Garbage, the stream, then garbage that a decoder reading on would see
    // as non-zero bits.
    std::vector<std::uint8_t> archive(37, 0xA5);
    const auto begin = static_cast<std::int64_t>(archive.size());
    archive.insert(archive.end(), stream.begin(), stream.end());
    const auto end = static_cast<std::int64_t>(archive.size());
    archive.insert(archive.end(), 50, 0xFF);
    std::rewind(file);
    ASSERT_EQ(std::fwrite(archive.data(), 1, archive.size(), file), archive.size());
    std::fflush(file);
    std::fseek(file, static_cast<long>(begin), SEEK_SET);
    ByteSource source(file, begin, end);
    EXPECT_EQ(decodeErrors(source, bits), 0) << "round " << round;
  }
  std::fclose(file);
}

TEST(ArithmeticCoder, ReadingOnPastTheEndIsADamagedStream) {
  const std::vector<std::uint8_t> empty;
  ByteSource source(empty);
  ArithmeticDecoder decoder(source);  // four zero bytes past the end already
  EXPECT_THROW(
      for (int i = 0; i < 100; ++i) decoder.decode(2048), DamagedStream);
}

}  // namespace
}  // namespace korvanth
