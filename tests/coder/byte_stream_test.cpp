// Byte input and output of the coders: zeros past the end up to the limit a
// valid stream needs, files shorter than announced, and failed writes.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "coder/byte_stream.h"

namespace korvanth {
namespace {

// Reads everything up to the end, then the zeros; returns the count of zeros
// supplied before DamagedStream.
int zerosBeforeDamage(ByteSource& source, const std::vector<std::uint8_t>& expected) {
  for (std::uint8_t b : expected) EXPECT_EQ(source.get(), b);
  int zeros = 0;
  try {
    for (;;) {
      EXPECT_EQ(source.get(), 0);
      ++zeros;
      EXPECT_EQ(source.offset(), static_cast<std::int64_t>(expected.size()) + zeros);
    }
  } catch (const DamagedStream&) {
  }
  return zeros;
}

TEST(ByteSource, SuppliesFiveZerosPastTheEndThenReportsDamage) {
  const std::vector<std::uint8_t> bytes = {1, 2, 3};
  ByteSource memory(bytes);
  EXPECT_EQ(zerosBeforeDamage(memory, bytes), ByteSource::kMaxBytesPastEnd);

  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  const std::vector<std::uint8_t> content = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0xFF};
  std::fwrite(content.data(), 1, content.size(), file);
  std::fflush(file);
  // Offsets 2..6 of the file; the byte after them is never returned.
  std::fseek(file, 2, SEEK_SET);
  ByteSource window(file, 2, 7);
  for (std::uint8_t b : {7, 6, 5, 4, 3}) EXPECT_EQ(window.get(), b);
  EXPECT_EQ(window.get(), 0);
  // A file shorter than the announced end ends the stream where it ends.
  std::fseek(file, 0, SEEK_SET);
  ByteSource truncated(file, 0, 1000);
  EXPECT_EQ(zerosBeforeDamage(truncated, content), ByteSource::kMaxBytesPastEnd);
  std::fclose(file);
}

TEST(ByteSink, KeepsBytesInMemoryAndReportsFailedFileWrites) {
  ByteSink memory;
  memory.put(0x41);
  memory.write(std::vector<std::uint8_t>{1, 2});
  EXPECT_EQ(memory.bytes(), (std::vector<std::uint8_t>{0x41, 1, 2}));
  EXPECT_EQ(memory.written(), 3);

  std::FILE* full = std::fopen("/dev/full", "wb");
  if (full == nullptr) GTEST_SKIP() << "no /dev/full";
  std::setvbuf(full, nullptr, _IONBF, 0);
  ByteSink sink(full, "full");
  sink.put(1);
  EXPECT_THROW(sink.drain(), WriteError);
  std::fclose(full);
}

}  // namespace
}  // namespace korvanth
