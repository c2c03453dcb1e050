#include "model/primitives/table_memory.h"

#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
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

// Under AddressSanitizer every table keeps a block of its own, so that a read
// or write past its end is still caught.
#if defined(KORVANTH_ADDRESS_SANITIZER)
constexpr bool kTablesOwnBlocks = true;
#else
constexpr bool kTablesOwnBlocks = false;
#endif

void adviseLargePages([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  madvise(block, bytes, MADV_HUGEPAGE);  // only a hint: without it the table simply uses small pages
#endif
}

}  // namespace

TableMemory::~TableMemory() {
  for (void* block : blocks_) std::free(block);
}

// A block of whole large pages, starting on a large-page boundary.
void* TableMemory::largeBlock(std::size_t bytes) {
  const std::size_t rounded = (bytes + kLargePage - 1) & ~(kLargePage - 1);
  if (rounded < bytes) throw OutOfMemory();
  void* block = std::aligned_alloc(kLargePage, rounded);
  if (block == nullptr) throw OutOfMemory();
  blocks_.push_back(block);
  return block;
}

void* TableMemory::allocateAligned(std::size_t bytes) {
  void* table = nullptr;
  if (kTablesOwnBlocks) {
    void* block = std::malloc(bytes + kAlignment);
    if (block == nullptr) throw OutOfMemory();
    blocks_.push_back(block);
    auto address = reinterpret_cast<std::uintptr_t>(block);
    address = (address + kAlignment) & ~static_cast<std::uintptr_t>(kAlignment - 1);
    table = reinterpret_cast<void*>(address);
  } else if (bytes >= kLargePage) {
    table = largeBlock(bytes);
    adviseLargePages(table, bytes & ~(kLargePage - 1));
  } else {
    // Small tables are packed into arenas of large pages: each would
    // otherwise spread its random reads over small pages of its own.
    const std::size_t size = (bytes + kAlignment - 1) & ~(kAlignment - 1);
    if (size > arenaLeft_) {
      arena_ = static_cast<std::uint8_t*>(largeBlock(kArenaBytes));
      arenaLeft_ = kArenaBytes;
      arenaAdvisedEnd_ = arena_;
    }
    table = arena_;
    arena_ += size;
    arenaLeft_ -= size;
    // Large pages only where tables cover them whole: a large page that the
    // last table only starts would make all of it resident at once.
    const auto coveredEnd = reinterpret_cast<std::uint8_t*>(reinterpret_cast<std::uintptr_t>(arena_) & ~(kLargePage - 1));
    if (coveredEnd > arenaAdvisedEnd_) {
      adviseLargePages(arenaAdvisedEnd_, static_cast<std::size_t>(coveredEnd - arenaAdvisedEnd_));
      arenaAdvisedEnd_ = coveredEnd;
    }
  }
  // Writing the zeros also makes every page resident now, so that the memory
  // report matches what the process really holds from the start.
  std::memset(table, 0, bytes);
  total_ += static_cast<std::int64_t>(bytes + kAlignment);
  return table;
}

}  // namespace korvanth
