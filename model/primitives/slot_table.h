// Hashed tables of fixed-width slots. Byte 0 of a slot is a check byte taken
// from the hash, byte 1 its priority; a search looks at a bucket of four slots
// and claims an empty one or evicts the one of lowest priority.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>

#include "model/primitives/assertions.h"
#include "model/primitives/platform.h"
#include "model/primitives/table_memory.h"

namespace korvanth {

template <int Width>
class SlotTable {
  static constexpr std::uint32_t kBucketSlots = 16;  // the four probes stay within 16 slots
  static constexpr std::uint32_t kCacheLine = 64;

 public:
  // `slots` must be a power of two.
  SlotTable(TableMemory& memory, std::uint32_t slots)
      : byteSize_(slots * Width), storage_(memory.allocate<std::uint8_t>(slots * Width)), slotMask_(slots - 1) {
    KORVANTH_ASSERT(std::has_single_bit(slots));
  }

  std::uint8_t* findSlot(std::uint32_t h) {
    const std::uint8_t check = static_cast<std::uint8_t>((h >> 24) ^ (h >> 12) ^ h);
    std::uint32_t i = h & slotMask_;
    std::uint8_t* best = nullptr;
    int bestPriority = 1024;
    // Probes i, i^3, i^5, i^12: all four lie within 16 consecutive slots.
    static constexpr std::uint32_t kProbeSteps[4] = {0, 3, 6, 9};
    for (std::uint32_t step : kProbeSteps) {
      i = (i ^ step) & slotMask_;
      std::uint8_t* slot = storage_ + i * Width;
      if (slot[0] == check) return slot;
      if (slot[1] == 0) {
        slot[0] = check;
        return slot;
      }
      if (slot[1] < bestPriority) {
        best = slot;
        bestPriority = slot[1];
      }
    }
    std::memset(best, 0, Width);
    best[0] = check;
    return best;
  }

  // Starts loading every cache line that findSlot(h) may probe. Always
  // inlined: a function that only prefetches has no effect the compiler must
  // keep, so a call to it left out of line would be dropped.
  KORVANTH_ALWAYS_INLINE void prefetch(std::uint32_t h) const {
    const std::uint32_t i = h & slotMask_;
    if constexpr (Width * kBucketSlots <= 2 * kCacheLine) {
      // The 16 slots of the bucket's group span at most two lines.
      const std::uint8_t* group = storage_ + (i & ~(kBucketSlots - 1)) * Width;
      prefetchRead(group);
      prefetchRead(group + Width * kBucketSlots - 1);
    } else if constexpr (std::has_single_bit(static_cast<unsigned>(Width))) {
      // The same three lines as below, from byte offsets: with a width of a
      // power of two, ((i ^ k) & mask) * Width = (i * Width ^ k * Width) &
      // (mask * Width).
      const std::uint32_t byteMask = slotMask_ * Width;
      const std::uint32_t offset = (h * Width) & byteMask;
      prefetchRead(storage_ + offset);
      prefetchRead(storage_ + ((offset ^ 5 * Width) & byteMask));
      prefetchRead(storage_ + ((offset ^ 12 * Width) & byteMask));
    } else {
      // Probes i and i^3 share a line; i^5 and i^12 lie on two others.
      prefetchRead(storage_ + i * Width);
      prefetchRead(storage_ + ((i ^ 5) & slotMask_) * Width);
      prefetchRead(storage_ + ((i ^ 12) & slotMask_) * Width);
    }
  }

  // Address of slot `index` without a search (prefetching, tests).
  std::uint8_t* slotAt(std::uint32_t index) { return storage_ + (index & slotMask_) * Width; }
  std::uint32_t slotCount() const { return slotMask_ + 1; }

 private:
  std::uint32_t byteSize_;
  std::uint8_t* storage_;
  std::uint32_t slotMask_;
};

// A plain zeroed array from table memory; the owner masks its indexes.
template <class T>
class AlignedArray {
 public:
  AlignedArray(TableMemory& memory, std::size_t count) : count_(count), data_(memory.allocate<T>(count)) {}
  T& operator[](std::size_t i) { return data_[i]; }
  const T& operator[](std::size_t i) const { return data_[i]; }
  std::size_t size() const { return count_; }
  T* data() { return data_; }

 private:
  std::size_t count_;
  T* data_;
};

}  // namespace korvanth
