#include "model/primitives/table_memory.h"

#include <cstdlib>
#include <cstring>

#include "platform/posix.h"

#if defined(__linux__)
#define KORVANTH_MAPPED_BLOCKS 1
#endif

#if defined(__SANITIZE_ADDRESS__)
#define KORVANTH_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KORVANTH_ADDRESS_SANITIZER 1
#endif
#endif

namespace korvanth {

namespace {

// Tables of this size or more start on a large-page boundary and ask the
// system for large pages: the models read them at random, and with small
// pages nearly every read would also miss the address translation cache.
constexpr std::size_t kLargePage = std::size_t{1} << 21;
constexpr std::size_t kArenaBytes = 8 * kLargePage;

// Each coded byte touches a table about once, at a random place (a hashed
// context's slot, a direct context's row). An input of one byte per this
// many bytes of a table then touches each of its 4 KiB pages twice on
// average, which leaves about 86% of them resident: from there on large
// pages cost little memory and save address translations.
constexpr std::int64_t kTableBytesPerInputByte = 2048;

// Under AddressSanitizer every table keeps a block of its own, so that a read
// or write past its end is still caught.
#if defined(KORVANTH_ADDRESS_SANITIZER)
constexpr bool kTablesOwnBlocks = true;
#else
constexpr bool kTablesOwnBlocks = false;
#endif

void adviseLargePages(void* block, std::size_t bytes) {
  platform::adviseHugePages(block, bytes);  // only a hint: without it the table simply uses small pages
}

}  // namespace

TableMemory::~TableMemory() {
  for (const Block& block : blocks_) {
#if defined(KORVANTH_MAPPED_BLOCKS)
    if (block.mappedBytes != 0) {
      platform::unmapPages(block.start, block.mappedBytes);
      continue;
    }
#endif
    std::free(block.start);
  }
}

// A block of whole large pages, starting on a large-page boundary. Fresh
// pages from the system read as zero, so the block is not written here: a
// page becomes resident when a table first touches it, and the pages of a
// table the run never uses cost nothing.
void* TableMemory::largeBlock(std::size_t bytes) {
  const std::size_t rounded = (bytes + kLargePage - 1) & ~(kLargePage - 1);
  if (rounded < bytes) throw OutOfMemory();
#if defined(KORVANTH_MAPPED_BLOCKS)
  // One large page more than needed, then the parts before the first
  // boundary and after the block are given back.
  const std::size_t mapped = rounded + kLargePage;
  if (mapped < rounded) throw OutOfMemory();
  void* region = platform::mapZeroedPages(mapped);
  if (region == nullptr) throw OutOfMemory();
  auto* const first = static_cast<std::uint8_t*>(region);
  auto* const block = reinterpret_cast<std::uint8_t*>(
      (reinterpret_cast<std::uintptr_t>(first) + kLargePage - 1) & ~static_cast<std::uintptr_t>(kLargePage - 1));
  const std::size_t before = static_cast<std::size_t>(block - first);
  if (before != 0) platform::unmapPages(first, before);
  const std::size_t after = mapped - before - rounded;
  if (after != 0) platform::unmapPages(block + rounded, after);
  blocks_.push_back({block, rounded});
  return block;
#else
  void* block = std::aligned_alloc(kLargePage, rounded);
  if (block == nullptr) throw OutOfMemory();
  blocks_.push_back({block, 0});
  std::memset(block, 0, rounded);
  return block;
#endif
}

bool TableMemory::largePagesFor(std::size_t bytes) const {
  if (bytes < kLargePage) return false;
  return expectedInput_ < 0 || static_cast<std::int64_t>(bytes / kTableBytesPerInputByte) <= expectedInput_;
}

void* TableMemory::allocateAligned(std::size_t bytes) {
  void* table = nullptr;
  if (kTablesOwnBlocks) {
    void* block = std::calloc(bytes + kAlignment, 1);
    if (block == nullptr) throw OutOfMemory();
    blocks_.push_back({block, 0});
    auto address = reinterpret_cast<std::uintptr_t>(block);
    address = (address + kAlignment) & ~static_cast<std::uintptr_t>(kAlignment - 1);
    table = reinterpret_cast<void*>(address);
  } else if (bytes >= kLargePage) {
    table = largeBlock(bytes);
    if (largePagesFor(bytes)) {
      adviseLargePages(table, bytes & ~(kLargePage - 1));
    } else {
      platform::adviseSmallPages(table, bytes);
    }
  } else {
    // Small tables are packed into arenas, of large pages where the input
    // fills them: each would otherwise spread its random reads over small
    // pages of its own.
    const std::size_t size = (bytes + kAlignment - 1) & ~(kAlignment - 1);
    if (size > arenaLeft_) {
      arena_ = static_cast<std::uint8_t*>(largeBlock(kArenaBytes));
      arenaLeft_ = kArenaBytes;
      arenaAdvisedEnd_ = arena_;
      arenaLarge_ = largePagesFor(kArenaBytes);
      if (!arenaLarge_) platform::adviseSmallPages(arena_, kArenaBytes);
    }
    table = arena_;
    arena_ += size;
    arenaLeft_ -= size;
    // Large pages only where tables cover them whole: a large page that the
    // last table only starts would make all of it resident at once.
    const auto coveredEnd = reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(arena_) & ~(kLargePage - 1));
    if (arenaLarge_ && coveredEnd > arenaAdvisedEnd_) {
      adviseLargePages(arenaAdvisedEnd_, static_cast<std::size_t>(coveredEnd - arenaAdvisedEnd_));
      arenaAdvisedEnd_ = coveredEnd;
    }
  }
  // Every table is fresh memory: a large block's own, or a part of an arena
  // that no table had before, so it is zero already.
  total_ += static_cast<std::int64_t>(bytes + kAlignment);
  return table;
}

}  // namespace korvanth
