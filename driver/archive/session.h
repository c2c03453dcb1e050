// What one run of the library owns: the table memory (whose total is the
// run's memory figure), the coded history, and the text transform with its
// dictionary and side coder. A writer or reader holds one Session; sessions
// share nothing, so any number may run at once in different threads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "model/primitives/table_memory.h"
#include "text/text_transform.h"

namespace korvanth {

class Session {
 public:
  // Allocates the history and counts the start-up tables; throws OutOfMemory.
  Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  TableMemory& memory() { return memory_; }
  std::uint8_t* history() { return history_; }
  std::int64_t memoryBytes() const { return memory_.total(); }

  // Loads the dictionary at `path` once per run (its lines go to `console`,
  // which may be nullptr); throws TextTransformError when it cannot.
  TextTransform& loadTransform(const std::string& path, std::FILE* console);
  TextTransform* transform() { return transform_.get(); }
  // The digest of the dictionary file that was loaded.
  std::uint64_t dictionaryDigest() const { return dictionaryDigest_; }

 private:
  TableMemory memory_;
  std::uint8_t* history_;
  std::unique_ptr<TextTransform> transform_;
  std::uint64_t dictionaryDigest_ = 0;
};

// The memory a Session holds before any model table: what a run that codes
// nothing reports.
std::int64_t sessionStartupBytes();

}  // namespace korvanth
