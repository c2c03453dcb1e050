/*
 * Sends each report to the handler as an Event that base() has stamped with the run's done and
 * total byte counts, so events sent before setTotal() carry a total of 0.
 */
#include "driver/archive/run_events.h"


namespace korvanth {

RunEvents::RunEvents(EventHandler handler) : handler_(std::move(handler)) {}

Event RunEvents::base(Event::Kind kind) const {
  Event event;
  event.kind = kind;
  event.doneBytes = done_;
  event.totalBytes = total_;
  return event;
}

void RunEvents::text(std::string_view text) {
  Event event = base(Event::Kind::Text);
  event.text = text;
  send(event);
}

void RunEvents::fileProgressStart() { send(base(Event::Kind::ProgressBegin)); }

void RunEvents::fileProgress(double percent) {
  Event event = base(Event::Kind::Progress);
  event.percent = percent;
  send(event);
}

void RunEvents::fileProgressEnd() { send(base(Event::Kind::ProgressEnd)); }

void RunEvents::entryBegin(const EntryInfo& entry) {
  Event event = base(Event::Kind::EntryBegin);
  event.entry = &entry;
  send(event);
}

void RunEvents::entryEnd(const EntryInfo& entry, Status status, std::int64_t codedBytes, std::int64_t sideBytes) {
  // Comes before base() copies the count, so the event includes its own entry: with 100 bytes
  // done, an entry of 50 reports 150.
  done_ += entry.size;
  Event event = base(Event::Kind::EntryEnd);
  event.entry = &entry;
  event.status = status;
  event.codedBytes = codedBytes;
  event.sideBytes = sideBytes;
  send(event);
}

}  // namespace korvanth
