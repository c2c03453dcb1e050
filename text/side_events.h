// The side-stream work of one transformed file, recorded while the file is
// transformed in memory and replayed into the side coder once the file is
// known to decode exactly: model resets, gap decisions and the mode bit.
#pragma once

#include <cstdint>
#include <vector>

#include "text/line_break_model.h"

namespace korvanth {

// Where a transform sends its side-stream work.
class SideEventSink {
 public:
  virtual void reset() = 0;
  virtual void decision(int cell, bool lineBreak) = 0;
  virtual void mode(int mode) = 0;

 protected:
  ~SideEventSink() = default;
};

class SideEventLog final : public SideEventSink {
 public:
  enum class Kind : std::uint8_t { Reset, Space, LineBreak, ModeCrLf, ModeLf };
  struct Event {
    Kind kind;
    std::uint8_t cell;  // for Space and LineBreak
  };

  void reset() override { events_.push_back({Kind::Reset, 0}); }
  void decision(int cell, bool lineBreak) override {
    events_.push_back({lineBreak ? Kind::LineBreak : Kind::Space, static_cast<std::uint8_t>(cell)});
  }
  void mode(int mode) override { events_.push_back({mode == kModeCrLf ? Kind::ModeCrLf : Kind::ModeLf, 0}); }
  const std::vector<Event>& events() const { return events_; }

  // Taking the events in order while they are still being recorded; the
  // log forgets them once all are taken, so it stays short.
  bool pending() const { return taken_ < events_.size(); }
  const Event& next() const { return events_[taken_]; }
  void take() {
    if (++taken_ == events_.size()) {
      events_.clear();
      taken_ = 0;
    }
  }

  // Plays the events into a side encoder (or anything with the same calls).
  template <class SideEncoder>
  void replay(SideEncoder& side) const {
    for (const Event& e : events_) {
      switch (e.kind) {
        case Kind::Reset: side.resetModel(); break;
        case Kind::Space: side.codeDecision(e.cell, false); break;
        case Kind::LineBreak: side.codeDecision(e.cell, true); break;
        case Kind::ModeCrLf: side.codeMode(kModeCrLf); break;
        case Kind::ModeLf: side.codeMode(kModeLf); break;
      }
    }
  }

 private:
  std::vector<Event> events_;
  std::size_t taken_ = 0;
};

}  // namespace korvanth
