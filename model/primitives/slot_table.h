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
  // Slots of a power-of-two width are searched by their byte offsets.
  static constexpr bool kByteOffsets = std::has_single_bit(static_cast<unsigned>(Width));

 public:
  // `slots` must be a power of two.
  SlotTable(TableMemory& memory, std::uint32_t slots)
      : byteSize_(slots * Width),
        storage_(memory.allocate<std::uint8_t>(slots * Width)),
        slotMask_(slots - 1),
        offsetMask_((slots - 1) * Width) {
    KORVANTH_ASSERT(std::has_single_bit(slots));
  }

  std::uint8_t* findSlot(std::uint32_t h) {
    const std::uint8_t check = static_cast<std::uint8_t>((h >> 24) ^ (h >> 12) ^ h);
    // The probe's slot index; for a power-of-two width its byte offset.
    std::uint32_t i = h & slotMask_;
    std::uint8_t* best = nullptr;
    int bestPriority = 1024;
    // Probes i, i^3, i^5, i^12: all four lie within 16 consecutive slots.
    static constexpr std::uint32_t kProbeSteps[4] = {0, 3, 6, 9};
    if constexpr (kByteOffsets) i *= Width;
    for (std::uint32_t step : kProbeSteps) {
      std::uint8_t* slot = nullptr;
      if constexpr (kByteOffsets) {
        // (i ^ step) * Width as one XOR of the slot's offset, masked alike.
        if (step != 0) i = (i ^ (step * Width)) & offsetMask_;
        slot = storage_ + i;
      } else {
        i = (i ^ step) & slotMask_;
        slot = storage_ + i * Width;
      }
      // Most searches end at the first probe's hit: keep it on the straight
      // path rather than behind a jump.
      const bool hit = slot[0] == check;
      if (step == 0 ? KORVANTH_LIKELY(hit) : hit) return slot;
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
    } else {
      // Probes i and i^3 share a line; i^5 and i^12 lie on two others. In a
      // table of 16 slots or more they are i^5 and i^12 unmasked (a smaller
      // table only prefetches past its end, which loads nothing wrong), and
      // the addresses are formed as integers, not as pointers past the end.
      const auto start = reinterpret_cast<std::uintptr_t>(storage_);
      const std::uintptr_t offset = std::uintptr_t{i} * Width;
      prefetchRead(storage_ + offset);
      if constexpr (std::has_single_bit(static_cast<unsigned>(Width))) {
        // (i ^ x) * Width as one XOR of the slot's offset.
        prefetchRead(reinterpret_cast<const void*>(start + (offset ^ (5 * Width))));
        prefetchRead(reinterpret_cast<const void*>(start + (offset ^ (12 * Width))));
      } else {
        prefetchRead(reinterpret_cast<const void*>(start + (i ^ 5) * Width));
        prefetchRead(reinterpret_cast<const void*>(start + (i ^ 12) * Width));
      }
    }
  }

  // Starts loading every cache line that findSlot(h) or findSlot(h ^
  // difference) may probe. Where the two lie in one group of 16 slots of four
  // lines and their probes' lines differ, the six lines of the two are all
  // four of the group: those are loaded from the group's start, four
  // prefetches without the probes' offsets.
  KORVANTH_ALWAYS_INLINE void prefetchEither(std::uint32_t h, std::uint32_t difference) const {
    if constexpr (Width * kBucketSlots == 4 * kCacheLine) {
      // The bits of a slot index that choose its line within its group.
      constexpr std::uint32_t kLineBits = (kBucketSlots - 1) & ~(kCacheLine / Width - 1);
      if (difference < kBucketSlots && (difference & kLineBits) != 0) {
        const auto start = reinterpret_cast<std::uintptr_t>(storage_);
        const std::uintptr_t group = std::uintptr_t{h & slotMask_ & ~(kBucketSlots - 1)} * Width;
        for (std::uint32_t line = 0; line < Width * kBucketSlots; line += kCacheLine) {
          prefetchRead(reinterpret_cast<const void*>(start + group + line));
        }
        return;
      }
    }
    prefetch(h);
    prefetch(h ^ difference);
  }

  // Address of slot `index` without a search (prefetching, tests).
  std::uint8_t* slotAt(std::uint32_t index) { return storage_ + (index & slotMask_) * Width; }
  std::uint32_t slotCount() const { return slotMask_ + 1; }

 private:
  std::uint32_t byteSize_;
  std::uint8_t* storage_;
  std::uint32_t slotMask_;
  std::uint32_t offsetMask_;  // slotMask_ in byte offsets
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
