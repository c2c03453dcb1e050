#include "driver/archive/run_events.h"

#include <cstring>
#include <string>

namespace korvanth {

namespace {

// The transform draws a file's progress on its console in place: six blanks
// when it begins, "\b\b\b\b\b\b%5.0f%%" at each step, and the six columns
// blanked and backspaced over at the end. The console stream is unbuffered,
// so each of these arrives as one write of its own.
constexpr std::string_view kProgressBegin = "      ";
constexpr std::string_view kProgressBack = "\b\b\b\b\b\b";
constexpr std::string_view kProgressEnd = "\b\b\b\b\b\b      \b\b\b\b\b\b";

// The percentage of a step's write, or a negative value when `text` is none.
double progressStep(std::string_view text) {
  if (text.size() != kProgressBack.size() + 6 || text.substr(0, kProgressBack.size()) != kProgressBack ||
      text.back() != '%') {
    return -1;
  }
  double percent = 0;
  bool digits = false;
  for (char c : text.substr(kProgressBack.size(), 5)) {
    if (c >= '0' && c <= '9') {
      percent = 10 * percent + (c - '0');
      digits = true;
    } else if (c != ' ' || digits) {
      return -1;
    }
  }
  return digits ? percent : -1;
}

// Console text written through a stream arrives here in pieces; the
// progress display's backspace sequences become progress events again, so
// that a handler sees what it means, not how a terminal draws it.
ssize_t writeToEvents(void* cookie, const char* data, std::size_t size) {
  auto& events = *static_cast<RunEvents*>(cookie);
  const std::string_view text(data, size);
  if (text == kProgressBegin) {
    events.progressBegin();
  } else if (text == kProgressEnd) {
    events.progressEnd();
  } else if (const double percent = progressStep(text); percent >= 0) {
    events.progress(percent);
  } else {
    events.text(text);
  }
  return static_cast<ssize_t>(size);
}

}  // namespace

RunEvents::RunEvents(EventHandler handler) : handler_(std::move(handler)) {}

RunEvents::~RunEvents() {
  if (console_ != nullptr) std::fclose(console_);
}

std::FILE* RunEvents::console() {
  if (!handler_) return nullptr;
  if (console_ == nullptr) {
    cookie_io_functions_t functions{};
    functions.write = writeToEvents;
    console_ = fopencookie(this, "w", functions);
    if (console_ != nullptr) std::setvbuf(console_, nullptr, _IONBF, 0);
  }
  return console_;
}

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

void RunEvents::progressBegin() { send(base(Event::Kind::ProgressBegin)); }

void RunEvents::progress(double percent) {
  Event event = base(Event::Kind::Progress);
  event.percent = percent;
  send(event);
}

void RunEvents::progressEnd() { send(base(Event::Kind::ProgressEnd)); }

void RunEvents::entryBegin(const EntryInfo& entry) {
  Event event = base(Event::Kind::EntryBegin);
  event.entry = &entry;
  send(event);
}

void RunEvents::entryEnd(const EntryInfo& entry, Status status, std::int64_t codedBytes, std::int64_t sideBytes) {
  done_ += entry.size;
  Event event = base(Event::Kind::EntryEnd);
  event.entry = &entry;
  event.status = status;
  event.codedBytes = codedBytes;
  event.sideBytes = sideBytes;
  send(event);
}

}  // namespace korvanth
