// What one run of the library owns: the table memory (whose total is the
// run's memory figure), the coded history, the main stream coder with its
// coding state and models, and the text transform with its dictionary and
// side coder. A writer or reader holds one Session; sessions share nothing,
// so any number may run at once in different threads.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "coder/stream_coder.h"
#include "korvanth/korvanth.hpp"
#include "model/primitives/run_messages.h"
#include "model/primitives/table_memory.h"
#include "text/text_transform.h"

namespace korvanth {

class Session {
 public:
  // Counts the start-up tables; throws OutOfMemory.
  Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;
  ~Session();

  TableMemory& memory() { return memory_; }

  std::int64_t memoryBytes() const { return memory_.total(); }

  // Loads the dictionary at `path` once per run (its lines, and later the
  // transform's progress, go to `messages`, which may be nullptr); throws TextTransformError when it cannot.
  TextTransform& loadTransform(const std::string& path, RunMessages* messages);
  TextTransform* transform() { return transform_.get(); }
  // The digest of the dictionary file that was loaded.
  std::uint64_t dictionaryDigest() const { return dictionaryDigest_; }

  // The run's main stream coder, made once the level and the archive format
  // are known, over `out` (or `in`), which must outlive it; the models'
  // lines go to `messages`. Its history is allocated here, as large as the
  // format makes it for the level. `inputBytes` is the size of what the
  // stream holds (negative when not known), which chooses the tables' pages
  // (TableMemory::expectInput). A run codes one stream: the coder lives
  // until endCoding(), which frees its models' tables, or until the session
  // ends.
  MainStreamEncoder& startEncoding(ByteSink& out, int level, int format, std::int64_t inputBytes,
                                   RunMessages* messages);
  MainStreamDecoder& startDecoding(ByteSource& in, int level, int format, std::int64_t inputBytes,
                                   RunMessages* messages);
  void endCoding();
  // The archive format's rules for the stream being coded (format 1's
  // before any), which the coder hands to every model when it makes them.
  const FormatRules& rules() const { return rules_; }

 private:
  TableMemory memory_;
  FormatRules rules_;
  std::uint8_t* history_ = nullptr;
  std::uint32_t historySize_ = 0;
  std::uint8_t* historyFor(const FormatRules& rules);
  // After the memory they draw their tables from, so they go first.
  std::optional<MainStreamEncoder> encoder_;
  std::optional<MainStreamDecoder> decoder_;
  std::unique_ptr<TextTransform> transform_;
  std::uint64_t dictionaryDigest_ = 0;
};

// Ends the session's coding when it leaves scope, as the stream under the
// coder does.
class CodingScope {
 public:
  explicit CodingScope(Session& session) : session_(session) {}
  CodingScope(const CodingScope&) = delete;
  CodingScope& operator=(const CodingScope&) = delete;
  ~CodingScope() { session_.endCoding(); }

 private:
  Session& session_;
};

// Starts a run's session, once: allocates it when `session` is empty and
// loads the dictionary at `dictionaryPath` (empty: the default dictionary),
// its lines going to `messages`. Afterwards session->transform() is set;
// on failure the Result says why.
Result startSession(std::optional<Session>& session, const std::string& dictionaryPath, RunMessages* messages);

// The memory a Session holds before any model table: what a run that codes
// nothing reports.
std::int64_t sessionStartupBytes();

}  // namespace korvanth
