// The side-stream work of one transformed file, recorded while the file is
// transformed in memory and replayed into the side coder once the file is
// known to decode exactly: model resets, gap decisions and the mode bit.
#pragma once

#include <cstdint>
#include <vector>

#include "text/line_break_model.h"

namespace korvanth {

class SideEventLog {
 public:
  enum class Kind : std::uint8_t { Reset, Space, LineBreak, ModeCrLf, ModeLf };
  struct Event {
    Kind kind;
    std::uint8_t cell;  // for Space and LineBreak
  };

  void reset() { events_.push_back({Kind::Reset, 0}); }
  void decision(int cell, bool lineBreak) {
    events_.push_back({lineBreak ? Kind::LineBreak : Kind::Space, static_cast<std::uint8_t>(cell)});
  }
  void mode(int mode) { events_.push_back({mode == kModeCrLf ? Kind::ModeCrLf : Kind::ModeLf, 0}); }
  const std::vector<Event>& events() const { return events_; }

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
};

}  // namespace korvanth
