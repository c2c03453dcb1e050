// The run's side of the event callback: turns what the coding layers report
// through RunMessages (console text, a transformed entry's progress) and what
// the writer and reader do (entries begun and ended) into Events for the
// caller's handler, with the byte counts of the whole run.
#pragma once

#include <cstdint>
#include <string_view>

#include "korvanth/korvanth.hpp"
#include "model/primitives/run_messages.h"

namespace korvanth {

class RunEvents final : public RunMessages {
 public:
  explicit RunEvents(EventHandler handler);
  RunEvents(const RunEvents&) = delete;
  RunEvents& operator=(const RunEvents&) = delete;

  void setTotal(std::int64_t totalBytes) { total_ = totalBytes; }
  void text(std::string_view text) override;
  void fileProgressStart() override;
  void fileProgress(double percent) override;
  void fileProgressEnd() override;
  void entryBegin(const EntryInfo& entry);
  // `done` adds the entry's bytes to the run's count.
  void entryEnd(const EntryInfo& entry, Status status, std::int64_t codedBytes = 0, std::int64_t sideBytes = 0);

 private:
  Event base(Event::Kind kind) const;
  void send(const Event& event) const {
    if (handler_) handler_(event);
  }

  EventHandler handler_;
  std::int64_t done_ = 0;
  std::int64_t total_ = 0;
};

}  // namespace korvanth
