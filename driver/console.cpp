#include "driver/console.h"

#include <cstdarg>
#include <vector>

#include "platform/posix.h"

namespace korvanth {

namespace {

// The overall figure is worth showing only once a run takes a while, and
// redrawing it more often than this only makes it flicker.
constexpr auto kOverallAfter = std::chrono::seconds(1);
constexpr auto kOverallEvery = std::chrono::milliseconds(250);
constexpr int kPercentColumns = 6;  // "%5.0f%%"
constexpr int kAssumedColumns = 80;

std::string formatted(const char* format, std::va_list arguments) {
  std::va_list copy;
  va_copy(copy, arguments);
  const int size = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (size <= 0) return {};
  std::vector<char> text(static_cast<std::size_t>(size) + 1);
  std::vsnprintf(text.data(), text.size(), format, arguments);
  return std::string(text.data(), static_cast<std::size_t>(size));
}

std::string megabytes(double bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f MB", bytes / 1e6);
  return text;
}

// "7:45" or "1:02:03".
std::string duration(double seconds) {
  const auto whole = static_cast<long long>(seconds + 0.5);
  char text[32];
  if (whole >= 3600) {
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60, whole % 60);
  } else {
    std::snprintf(text, sizeof text, "%lld:%02lld", whole / 60, whole % 60);
  }
  return text;
}

int terminalColumns(std::FILE* out) {
  const int columns = platform::terminalColumns(platform::descriptorOf(out));
  return columns > 0 ? columns : kAssumedColumns;
}

}  // namespace

bool Console::outputIsTerminal() { return platform::isTerminal(platform::kStandardOutput); }

Console::Console(bool terminal, bool quiet, std::FILE* out) : terminal_(terminal), quiet_(quiet), out_(out) {}

Console::~Console() { settle(); }

void Console::event(const Event& event) {
  switch (event.kind) {
    case Event::Kind::Text:
      if (quiet_) return;
      if (terminal_ && inProgress_) {
        // A model's line while a file's percentage is shown: on a line of
        // its own, with the percentage drawn again behind it.
        erase();
        if (midLine_) write("\n");
        write(event.text);
        drawProgress();
      } else {
        write(event.text);
      }
      break;
    case Event::Kind::EntryBegin:
      if (!started_) {
        started_ = true;
        runStart_ = Clock::now();
      }
      entrySize_ = event.entry != nullptr ? event.entry->size : 0;
      doneBytes_ = event.doneBytes;
      totalBytes_ = event.totalBytes;
      percent_ = -1;
      break;
    case Event::Kind::EntryEnd:
      doneBytes_ = event.doneBytes;
      entrySize_ = 0;
      break;
    case Event::Kind::ProgressBegin:
      if (!terminal_ || quiet_) return;
      erase();
      inProgress_ = true;
      percent_ = -1;
      drawProgress();
      break;
    case Event::Kind::Progress:
      if (!terminal_ || quiet_) return;
      percent_ = event.percent;
      if (inProgress_) drawProgress();
      break;
    case Event::Kind::ProgressEnd:
      if (!terminal_ || quiet_) return;
      erase();
      inProgress_ = false;
      break;
  }
  std::fflush(out_);
}

void Console::line(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  const std::string text = formatted(format, arguments);
  va_end(arguments);
  if (quiet_) {
    // The start of a file's line waits for an error to say it belongs to;
    // a line that ends normally is dropped whole.
    const std::size_t end = text.rfind('\n');
    if (end == std::string::npos) {
      heldLine_ += text;
    } else {
      heldLine_ = text.substr(end + 1);
    }
    return;
  }
  erase();
  write(text);
  std::fflush(out_);
}

void Console::error(const char* format, ...) {
  std::va_list arguments;
  va_start(arguments, format);
  const std::string text = formatted(format, arguments);
  va_end(arguments);
  erase();
  if (!heldLine_.empty()) {
    write(heldLine_);
    heldLine_.clear();
  }
  write(text);
  std::fflush(out_);
}

void Console::settle() {
  erase();
  std::fflush(out_);
}

void Console::write(std::string_view text) {
  if (text.empty()) return;
  std::fwrite(text.data(), 1, text.size(), out_);
  const std::size_t end = text.rfind('\n');
  column_ = end == std::string_view::npos ? column_ + static_cast<int>(text.size())
                                          : static_cast<int>(text.size() - end - 1);
  midLine_ = text.back() != '\n';
}

// Draws the percentage (six blanks before the first step) and, in a long
// run, the overall figure behind it, over what was drawn before.
void Console::drawProgress() {
  char percent[16] = "      ";
  if (percent_ >= 0) std::snprintf(percent, sizeof percent, "%5.0f%%", percent_);
  std::string text(percent);
  const Clock::time_point now = Clock::now();
  if (started_ && now - runStart_ > kOverallAfter && (overall_.empty() || now - lastOverall_ >= kOverallEvery)) {
    overall_ = overall(now);
    lastOverall_ = now;
  }
  if (!overall_.empty() && column_ + kPercentColumns + static_cast<int>(overall_.size()) < columns_) {
    text += overall_;
  }
  std::string drawn(static_cast<std::size_t>(drawnColumns_), '\b');
  drawn += text;
  const int blanks = drawnColumns_ - static_cast<int>(text.size());
  if (blanks > 0) {
    drawn.append(static_cast<std::size_t>(blanks), ' ');
    drawn.append(static_cast<std::size_t>(blanks), '\b');
  }
  std::fwrite(drawn.data(), 1, drawn.size(), out_);
  drawnColumns_ = static_cast<int>(text.size());
}

// Backspaces over the progress, blanks it and backspaces again: the cursor
// is back where the progress began.
void Console::erase() {
  if (drawnColumns_ == 0) return;
  const auto n = static_cast<std::size_t>(drawnColumns_);
  std::string text(n, '\b');
  text.append(n, ' ');
  text.append(n, '\b');
  std::fwrite(text.data(), 1, text.size(), out_);
  drawnColumns_ = 0;
}

// "  12.3 MB of 200.0 MB, 0.41 MB/s, 7:45 left"
std::string Console::overall(Clock::time_point now) {
  columns_ = terminalColumns(out_);
  const double seconds = std::chrono::duration<double>(now - runStart_).count();
  double done = static_cast<double>(doneBytes_);
  if (percent_ > 0) done += static_cast<double>(entrySize_) * percent_ / 100.0;
  const auto total = static_cast<double>(totalBytes_);
  if (done > total) done = total;
  std::string text = "  " + megabytes(done) + " of " + megabytes(total);
  if (done > 0 && seconds > 0) {
    const double speed = done / seconds;
    char rate[32];
    std::snprintf(rate, sizeof rate, ", %.2f MB/s", speed / 1e6);
    text += rate;
    text += ", " + duration((total - done) / speed) + " left";
  }
  return text;
}

}  // namespace korvanth
