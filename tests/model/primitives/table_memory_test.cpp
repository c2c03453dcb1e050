// Table storage: zeroed, 64-byte aligned blocks, each counted with 64 bytes
// to spare, and a clear failure when memory runs out.
#include <gtest/gtest.h>

#include <cstdint>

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

TEST(TableMemory, ExhaustedMemoryIsReported) {
  TableMemory memory;
  EXPECT_THROW(memory.allocateAligned(std::size_t{1} << 62), OutOfMemory);
}
#endif

}  // namespace
}  // namespace korvanth
