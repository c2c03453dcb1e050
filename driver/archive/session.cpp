/*
 * Sets up what a run codes with and books its size in one TableMemory. startSession() makes the
 * Session and loads the dictionary; startEncoding() or startDecoding() picks the format rules and
 * builds a coder over the history, and endCoding() drops that coder. The transform and the history
 * stay until the Session ends.
 */
#include "driver/archive/session.h"

#include "model/primitives/assertions.h"
#include "model/primitives/coding_state.h"
#include "driver/archive/failure.h"
#include "driver/archive/file_digest.h"
#include "model/primitives/logistic.h"

namespace korvanth {

Session::Session() {
  memory_.countFixedTable(kLogTableBytes);
  memory_.countFixedTable(kLogitTableBytes);
}

Session::~Session() = default;

// Later calls return the transform already made and ignore both arguments. When the constructor
// throws, `transform_` stays null, so a later call tries again.
TextTransform& Session::loadTransform(const std::string& path, RunMessages* messages) {
  if (!transform_) {
    // The digest is of the bytes the dictionary was loaded from.
    transform_ = std::make_unique<TextTransform>(
        path, messages, [this](std::span<const std::uint8_t> content) { dictionaryDigest_ = digestOf(content); });
    // The dictionary is held for the whole run like a model table, so the
    // memory figure counts it as one.
    memory_.countFixedTable(transform_->dictionary().memoryBytes());
  }
  return *transform_;
}

// A run codes one stream, so the history is made once.
std::uint8_t* Session::historyFor(const FormatRules& rules) {
  // The buffer outlives endCoding(), so a second coder is handed the same one and must want the
  // same size.
  KORVANTH_ASSERT(history_ == nullptr || historySize_ == rules.historySize);
  if (history_ == nullptr) {
    history_ = memory_.allocate<std::uint8_t>(rules.historySize);
    historySize_ = rules.historySize;
  }
  return history_;
}

MainStreamEncoder& Session::startEncoding(ByteSink& out, int level, int format, std::int64_t inputBytes,
                                          RunMessages* messages) {
  KORVANTH_ASSERT(!encoder_ && !decoder_);
  rules_ = FormatRules::forVersion(format, level);
  // Comes before historyFor(), so the input size is known when the history is allocated; `rules_`
  // is set earlier still because it gives the history's length.
  memory_.expectInput(inputBytes);
  encoder_.emplace(out, memory_, historyFor(rules_), memoryUnitForLevel(level), rules_);
  encoder_->state().messages = messages;
  return *encoder_;
}

MainStreamDecoder& Session::startDecoding(ByteSource& in, int level, int format, std::int64_t inputBytes,
                                          RunMessages* messages) {
  KORVANTH_ASSERT(!encoder_ && !decoder_);
  rules_ = FormatRules::forVersion(format, level);
  memory_.expectInput(inputBytes);
  decoder_.emplace(in, memory_, historyFor(rules_), memoryUnitForLevel(level), rules_);
  decoder_->state().messages = messages;
  return *decoder_;
}

void Session::endCoding() {
  encoder_.reset();
  decoder_.reset();
}

Result startSession(std::optional<Session>& session, const std::string& dictionaryPath, RunMessages* messages) {
  if (session && session->transform() != nullptr) return {};
  try {
    // Skipped when an earlier call made the session but failed to load; only the load is then
    // repeated.
    if (!session) session.emplace();
    session->loadTransform(dictionaryPath.empty() ? defaultDictionaryPath() : dictionaryPath, messages);
  } catch (...) {
    return resultOfCurrentException();
  }
  return {};
}

std::int64_t sessionStartupBytes() {
  constexpr std::int64_t kAlignment = static_cast<std::int64_t>(TableMemory::kAlignment);
  return static_cast<std::int64_t>(kHistorySize + kLogTableBytes + kLogitTableBytes) + 3 * kAlignment;
}

}  // namespace korvanth
