// Hashed slot tables: claiming, sharing, the probe order and eviction, for
// every slot width in use.
#include <gtest/gtest.h>

#include <cstdint>

#include "model/primitives/slot_table.h"

namespace korvanth {
namespace {

// 0x12345678: check = 0x12 ^ 0x45 ^ 0x78 = 0x2F; with 64 slots it starts at slot 56.
constexpr std::uint32_t kHash = 0x12345678;
constexpr std::uint8_t kCheck = 0x2F;
constexpr std::uint32_t kStart = 56;
// Bits 8..11 and 20..23 enter neither the check byte nor a 64-slot index.
constexpr std::uint32_t kSameSlotHash = kHash ^ 0x00F00F00;

template <int W>
void fillSlot(SlotTable<W>& table, std::uint32_t index, std::uint8_t check, std::uint8_t priority) {
  std::uint8_t* slot = table.slotAt(index);
  for (int i = 0; i < W; ++i) slot[i] = 0xEE;
  slot[0] = check;
  slot[1] = priority;
}

template <int W>
void expectFreshClaimAndSharing() {
  TableMemory memory;
  SlotTable<W> table(memory, 64);
  std::uint8_t* slot = table.findSlot(kHash);
  ASSERT_EQ(slot, table.slotAt(kStart));
  EXPECT_EQ(slot[0], kCheck);
  for (int i = 1; i < W; ++i) EXPECT_EQ(slot[i], 0) << i;
  slot[1] = 7;
  slot[W - 1] = 0x5A;
  // A different hash with the same start and check byte finds the same slot.
  EXPECT_EQ(table.findSlot(kSameSlotHash), slot);
  EXPECT_EQ(slot[W - 1], 0x5A);
}

template <int W>
void expectEvictionOfTheFirstLowestPriority() {
  TableMemory memory;
  SlotTable<W> table(memory, 64);
  // The bucket of slot 56 is 56, 56^3, 56^5, 56^12; priorities 5, 3, 3, 9.
  const std::uint32_t probes[4] = {kStart, kStart ^ 3, kStart ^ 5, kStart ^ 12};
  const std::uint8_t priorities[4] = {5, 3, 3, 9};
  for (int k = 0; k < 4; ++k) fillSlot(table, probes[k], static_cast<std::uint8_t>(0x80 + k), priorities[k]);
  std::uint8_t* slot = table.findSlot(kHash);
  ASSERT_EQ(slot, table.slotAt(probes[1]));
  EXPECT_EQ(slot[0], kCheck);
  for (int i = 1; i < W; ++i) EXPECT_EQ(slot[i], 0) << i;
  for (int k : {0, 2, 3}) {
    EXPECT_EQ(table.slotAt(probes[k])[0], 0x80 + k);
    EXPECT_EQ(table.slotAt(probes[k])[W - 1], 0xEE);
  }
}

TEST(SlotTable, FreshClaimAndSharedSlots) {
  expectFreshClaimAndSharing<3>();
  expectFreshClaimAndSharing<8>();
  expectFreshClaimAndSharing<16>();
}

TEST(SlotTable, FullBucketEvictsTheFirstSlotOfLowestPriority) {
  expectEvictionOfTheFirstLowestPriority<3>();
  expectEvictionOfTheFirstLowestPriority<8>();
  expectEvictionOfTheFirstLowestPriority<16>();
}

TEST(SlotTable, ProbesStopAtTheFirstMatchOrEmptySlot) {
  TableMemory memory;
  SlotTable<16> table(memory, 64);
  // A matching check byte is found even with priority 0; its bytes stay.
  fillSlot(table, kStart, 0x11, 4);
  fillSlot(table, kStart ^ 3, kCheck, 0);
  EXPECT_EQ(table.findSlot(kHash), table.slotAt(kStart ^ 3));
  EXPECT_EQ(table.slotAt(kStart ^ 3)[15], 0xEE);

  // An empty slot probed before the matching one is claimed first, keeping
  // every byte but the check byte.
  fillSlot(table, kStart, 0x11, 0);
  fillSlot(table, kStart ^ 3, kCheck, 6);
  std::uint8_t* claimed = table.findSlot(kHash);
  EXPECT_EQ(claimed, table.slotAt(kStart));
  EXPECT_EQ(claimed[0], kCheck);
  EXPECT_EQ(claimed[15], 0xEE);

  // The fourth probe is slot 56 ^ 12, after three occupied slots.
  fillSlot(table, kStart, 0x11, 1);
  fillSlot(table, kStart ^ 3, 0x12, 1);
  fillSlot(table, kStart ^ 5, 0x13, 1);
  fillSlot(table, kStart ^ 12, kCheck, 1);
  EXPECT_EQ(table.findSlot(kHash), table.slotAt(kStart ^ 12));
}

// In a table of four slots the probes wrap within it: from slot 0 they are
// 0, 3, 5 & 3 = 1 and 12 & 3 = 0; slot 2, of the lowest priority, is never
// probed.
template <int W>
void expectProbesWrapInASmallTable() {
  TableMemory memory;
  SlotTable<W> table(memory, 4);
  const std::uint8_t priorities[4] = {5, 2, 1, 4};
  for (std::uint32_t k = 0; k < 4; ++k) fillSlot(table, k, static_cast<std::uint8_t>(0x80 + k), priorities[k]);
  std::uint8_t* slot = table.findSlot(kHash);
  ASSERT_EQ(slot, table.slotAt(1));
  EXPECT_EQ(slot[0], kCheck);
  EXPECT_EQ(table.slotAt(2)[0], 0x82);
}

TEST(SlotTable, ProbesWrapInATableOfFewerThanSixteenSlots) {
  expectProbesWrapInASmallTable<3>();
  expectProbesWrapInASmallTable<16>();
}

TEST(SlotTable, SingleSlotTableOnlyEverSeesHashZero) {
  TableMemory memory;
  SlotTable<3> table(memory, 1);
  std::uint8_t* slot = table.findSlot(0);
  slot[1] = 200;
  slot[2] = 0x41;
  EXPECT_EQ(table.findSlot(0), slot);
  EXPECT_EQ(slot[1], 200);
}

}  // namespace
}  // namespace korvanth
