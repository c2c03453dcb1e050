#include "model/primitives/table_memory.h"

#include <cstdlib>
#include <cstring>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace korvanth {

namespace {

// Tables of this size or more start on a large-page boundary and ask the
// system for large pages: the models read them at random, and with small
// pages nearly every read would also miss the address translation cache.
constexpr std::size_t kLargePage = std::size_t{1} << 21;

void adviseLargePages([[maybe_unused]] void* block, [[maybe_unused]] std::size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  madvise(block, bytes, MADV_HUGEPAGE);  // only a hint: without it the table simply uses small pages
#endif
}

}  // namespace

TableMemory::~TableMemory() {
  for (void* block : blocks_) std::free(block);
}

void* TableMemory::allocateAligned(std::size_t bytes) {
  void* table = nullptr;
  if (bytes >= kLargePage) {
    const std::size_t rounded = (bytes + kLargePage - 1) & ~(kLargePage - 1);
    if (rounded < bytes) throw OutOfMemory();
    void* block = std::aligned_alloc(kLargePage, rounded);
    if (block == nullptr) throw OutOfMemory();
    blocks_.push_back(block);
    // Only whole large pages: a partly used one would be resident in full.
    adviseLargePages(block, bytes & ~(kLargePage - 1));
    table = block;
  } else {
    void* block = std::malloc(bytes + kAlignment);
    if (block == nullptr) throw OutOfMemory();
    blocks_.push_back(block);
    auto address = reinterpret_cast<std::uintptr_t>(block);
    address = (address + kAlignment) & ~static_cast<std::uintptr_t>(kAlignment - 1);
    table = reinterpret_cast<void*>(address);
  }
  // Writing the zeros also makes every page resident now, so that the memory
  // report matches what the process really holds from the start.
  std::memset(table, 0, bytes);
  total_ += static_cast<std::int64_t>(bytes + kAlignment);
  return table;
}

}  // namespace korvanth
