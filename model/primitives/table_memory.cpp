#include "model/primitives/table_memory.h"

#include <cstdlib>

namespace korvanth {

TableMemory::~TableMemory() {
  for (void* block : blocks_) std::free(block);
}

void* TableMemory::allocateAligned(std::size_t bytes) {
  // calloc leaves untouched pages unmapped, so large sparse tables cost only
  // what the model really uses.
  void* block = std::calloc(bytes + kAlignment, 1);
  if (block == nullptr) throw OutOfMemory();
  blocks_.push_back(block);
  total_ += static_cast<std::int64_t>(bytes + kAlignment);
  auto address = reinterpret_cast<std::uintptr_t>(block);
  address = (address + kAlignment) & ~static_cast<std::uintptr_t>(kAlignment - 1);
  return reinterpret_cast<void*>(address);
}

}  // namespace korvanth
