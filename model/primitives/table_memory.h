// Zero-filled, 64-byte aligned storage for model tables, counted for the
// run's memory report. Blocks live as long as the TableMemory that made them.
#pragma once

#include <cstddef>
#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace korvanth {

// Thrown when a table cannot be allocated; the driver turns it into
// "Out of memory\n" on standard error and exit code 1.
class OutOfMemory : public std::runtime_error {
 public:
  OutOfMemory() : std::runtime_error("Out of memory") {}
};

class TableMemory {
 public:
  // Every block is over-allocated by this much so its start can be aligned.
  static constexpr std::size_t kAlignment = 64;

  TableMemory() = default;
  TableMemory(const TableMemory&) = delete;
  TableMemory& operator=(const TableMemory&) = delete;
  ~TableMemory();

  // Returns `bytes` zeroed bytes starting on a 64-byte boundary (a
  // large-page boundary for tables of 2 MiB or more; smaller tables share
  // arenas of 16 MiB); adds bytes + 64 to the total. The pages are the
  // system's fresh zero pages: they become resident when first written, and
  // are large where expectInput says they pay.
  void* allocateAligned(std::size_t bytes);

  template <class T>
  T* allocate(std::size_t count) {
    return static_cast<T*>(allocateAligned(count * sizeof(T)));
  }

  // The bytes the run will code, when known before its tables are made. A
  // table of a large page or more then takes large pages only where that
  // input will make most of its small pages resident anyway: a large page
  // becomes resident, and is cleared, as a whole at its first write, so a
  // short input in the big tables of a high level would otherwise make
  // them resident almost entirely. Until this is called (or with a negative
  // count) every such table takes large pages. Tables made before the call
  // keep the pages they had.
  void expectInput(std::int64_t bytes) { expectedInput_ = bytes; }
  // Whether a table of `bytes` takes large pages under the expected input.
  bool largePagesFor(std::size_t bytes) const;

  // Counts a table that lives elsewhere (the immutable start-up tables).
  void countFixedTable(std::size_t bytes) { total_ += bytes + kAlignment; }

  // Counts a buffer of `bytes` held for a while beside the tables (the
  // executable filter's copies of a file): the report holds the largest.
  void noteTransient(std::size_t bytes) {
    transientPeak_ = std::max(transientPeak_, static_cast<std::int64_t>(bytes));
  }

  // The tables and the largest transient buffer.
  std::int64_t total() const { return total_ + transientPeak_; }

 private:
  void* largeBlock(std::size_t bytes);

  struct Block {
    void* start;
    std::size_t mappedBytes;  // 0 for a block from the C heap
  };
  std::vector<Block> blocks_;
  std::int64_t total_ = 0;
  std::int64_t transientPeak_ = 0;
  std::uint8_t* arena_ = nullptr;  // where the next small table may go
  std::size_t arenaLeft_ = 0;
  std::uint8_t* arenaAdvisedEnd_ = nullptr;  // the arena's large pages end here
  bool arenaLarge_ = false;                   // whether the current arena takes large pages
  std::int64_t expectedInput_ = -1;           // negative: not known
};

}  // namespace korvanth
