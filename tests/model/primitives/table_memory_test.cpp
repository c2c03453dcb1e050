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
  for (std::size_t bytes : {1u, 63u, 64u, 1000u, 1u << 20}) {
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

#if !defined(__SANITIZE_ADDRESS__)
TEST(TableMemory, ExhaustedMemoryIsReported) {
  TableMemory memory;
  EXPECT_THROW(memory.allocateAligned(std::size_t{1} << 62), OutOfMemory);
}
#endif

}  // namespace
}  // namespace korvanth
