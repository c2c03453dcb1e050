// Table storage: zeroed, 64-byte aligned blocks, each counted with 64 bytes
// to spare, and a clear failure when memory runs out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <optional>

#include "model/primitives/slot_table.h"
#include "model/primitives/table_memory.h"

namespace korvanth {
namespace {

TEST(TableMemory, BlocksAreZeroedAlignedAndCounted) {
  TableMemory memory;
  std::int64_t expected = 0;
  for (std::size_t bytes : {1u, 63u, 64u, 1000u, 1u << 20, (3u << 20) + 5}) {
    auto* block = static_cast<std::uint8_t*>(memory.allocateAligned(bytes));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 64, 0u) << bytes;
    for (std::size_t i = 0; i < bytes; i += 61) ASSERT_EQ(block[i], 0);
    EXPECT_EQ(block[bytes - 1], 0);
    expected += static_cast<std::int64_t>(bytes) + 64;
    EXPECT_EQ(memory.total(), expected);
  }
  AlignedArray<std::int32_t> array(memory, 100);
  EXPECT_EQ(memory.total(), expected + 400 + 64);
}

// Tables are not cleared when they are made, so each must be memory no
// other table had: a table filled to the brim leaves the next one zero.
TEST(TableMemory, TablesNeverShareMemory) {
  TableMemory memory;
  std::uint8_t* previous = nullptr;
  std::size_t previousBytes = 0;
  for (std::size_t bytes : {100u, 64u, 5000u, 1u << 21, 1u << 20, 1u << 20, 1u << 20, 7u << 20, 333u}) {
    auto* table = static_cast<std::uint8_t*>(memory.allocateAligned(bytes));
    for (std::size_t i = 0; i < bytes; ++i) ASSERT_EQ(table[i], 0) << bytes << " at " << i;
    if (previous != nullptr) {
      EXPECT_TRUE(table >= previous + previousBytes || table + bytes <= previous) << bytes;
    }
    for (std::size_t i = 0; i < bytes; ++i) table[i] = 0xFF;
    previous = table;
    previousBytes = bytes;
  }
}

#if !defined(__SANITIZE_ADDRESS__)
// Tables of a large page or more start on a large-page boundary.
TEST(TableMemory, LargeTablesStartOnLargePages) {
  TableMemory memory;
  memory.allocateAligned(100);
  for (std::size_t bytes : {std::size_t{1} << 21, (std::size_t{5} << 20) + 3}) {
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(memory.allocateAligned(bytes)) % (std::size_t{1} << 21), 0u) << bytes;
  }
}

// A table takes large pages once the run's input will make most of its small
// pages resident anyway: an input of one byte per 2 KiB of the table. With
// the input unknown, every table of a large page or more takes them.
TEST(TableMemory, LargePagesFollowTheExpectedInput) {
  constexpr std::size_t kMiB = std::size_t{1} << 20;
  struct Case {
    std::int64_t input;
    std::size_t table;
    bool large;
  };
  for (const Case& c : {Case{-1, 2 * kMiB, true}, Case{-1, 1 * kMiB, false}, Case{-1, 1024 * kMiB, true},
                        Case{0, 2 * kMiB, false}, Case{1023, 2 * kMiB, false}, Case{1024, 2 * kMiB, true},
                        Case{32 * 1024, 64 * kMiB, true}, Case{32 * 1024 - 1, 64 * kMiB, false},
                        Case{std::int64_t{1} << 40, 1 * kMiB, false}}) {
    TableMemory memory;
    memory.expectInput(c.input);
    EXPECT_EQ(memory.largePagesFor(c.table), c.large) << c.input << " bytes in, table of " << c.table;
  }
}

#if defined(__linux__)
// The kB of large pages behind the mapping that holds `address`, from
// /proc/self/smaps; nothing where that cannot be read.
std::optional<long> largePageKilobytesAt(const void* address) {
  std::FILE* maps = std::fopen("/proc/self/smaps", "r");
  if (maps == nullptr) return std::nullopt;
  const auto at = reinterpret_cast<std::uintptr_t>(address);
  std::optional<long> found;
  bool inside = false;
  char line[512];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long start = 0;
    unsigned long end = 0;
    if (std::sscanf(line, "%lx-%lx ", &start, &end) == 2) {  // a mapping's first line
      inside = start <= at && at < end;
      continue;
    }
    long kilobytes = 0;
    if (inside && std::sscanf(line, "AnonHugePages: %ld kB", &kilobytes) == 1) found = kilobytes;
  }
  std::fclose(maps);
  return found;
}

// A short input leaves the big tables, and the arenas of the small ones, in
// small pages: written here and there they stay small, even where the
// system gives large pages unasked.
TEST(TableMemory, TablesOfAShortInputKeepSmallPages) {
  TableMemory memory;
  memory.expectInput(100);
  constexpr std::size_t kBig = std::size_t{64} << 20;
  auto* big = static_cast<std::uint8_t*>(memory.allocateAligned(kBig));
  auto* small = static_cast<std::uint8_t*>(memory.allocateAligned(std::size_t{1} << 20));
  for (std::size_t i = 0; i < kBig; i += std::size_t{1} << 21) big[i] = 1;
  for (std::size_t i = 0; i < (std::size_t{1} << 20); i += 4096) small[i] = 1;
  const std::optional<long> bigLarge = largePageKilobytesAt(big);
  if (!bigLarge) GTEST_SKIP() << "no /proc/self/smaps";
  EXPECT_EQ(*bigLarge, 0);
  EXPECT_EQ(largePageKilobytesAt(small).value_or(-1), 0);
}
#endif

TEST(TableMemory, ExhaustedMemoryIsReported) {
  TableMemory memory;
  EXPECT_THROW(memory.allocateAligned(std::size_t{1} << 62), OutOfMemory);
}
#endif

}  // namespace
}  // namespace korvanth
