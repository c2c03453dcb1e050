// What a run prints, and how: the one place that knows whether standard
// output is a terminal someone watches or a log someone reads later.
//
// In a terminal a file's progress is drawn in place behind its line as a
// percentage ("%5.0f%%", moved over with backspaces), and once a run has
// lasted more than a second an overall figure follows it ("  12.3 MB of
// 200.0 MB, 0.41 MB/s, 7:45 left"), redrawn at most four times a second.
// Both are erased before anything else is printed, and a line the models
// print meanwhile ("JPEG 640x480 ") starts on a line of its own.
//
// In a log there is no progress at all: no backspaces, no percentages, one
// line per file, each flushed as it is complete so that a log shows how far
// a run has come.
//
// Quiet (-q) prints only errors. The start of a file's line is held back
// then, and printed only when an error about that file follows, so that the
// error still says which file it is about.
//
// A run hands the library's events to event(), prints a file's line with
// line() (its start at EntryBegin, its end at EntryEnd) and every failure
// message with error(); everything else it prints (banner, statistics,
// exit report) goes through line() too, so that quiet drops it.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "korvanth/korvanth.hpp"

namespace korvanth {

class Console {
 public:
  // Whether standard output is a terminal; decided once per run.
  static bool outputIsTerminal();

  // `out` is where it all goes; tests pass a file of their own.
  Console(bool terminal, bool quiet, std::FILE* out = stdout);
  Console(const Console&) = delete;
  Console& operator=(const Console&) = delete;
  ~Console();

  bool terminal() const { return terminal_; }
  bool quiet() const { return quiet_; }

  // A library event: console text, progress, and the entries' byte counts
  // for the overall figure. EntryBegin and EntryEnd print nothing here (the
  // run prints the file's line), but they must be handed on too.
  void event(const Event& event);

  // Normal output, printf-style: dropped when quiet.
  void line(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // An error message, printf-style: printed even when quiet, after any file
  // line it ends.
  void error(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Erases whatever progress is drawn and flushes; for output that does not
  // go through the console (another stream, a message of the caller).
  void settle();

 private:
  using Clock = std::chrono::steady_clock;

  void write(std::string_view text);
  void noteLineState(std::string_view text);
  void drawProgress();
  void erase();
  std::string overall(Clock::time_point now);

  const bool terminal_;
  const bool quiet_;
  std::FILE* const out_;

  std::string heldLine_;    // quiet: the start of the current file's line
  bool midLine_ = false;    // the last text printed did not end its line
  int column_ = 0;          // where that text left the cursor
  int columns_ = 80;        // the terminal's width, as last asked
  bool inProgress_ = false; // between ProgressBegin and ProgressEnd
  int drawnColumns_ = 0;    // columns of progress drawn behind the cursor's anchor
  double percent_ = -1;     // of the current entry, < 0 before its first step

  std::int64_t entrySize_ = 0;
  std::int64_t doneBytes_ = 0;   // of the entries before the current one
  std::int64_t totalBytes_ = 0;
  Clock::time_point runStart_;
  bool started_ = false;         // runStart_ is set (at the first entry)
  Clock::time_point lastOverall_;
  std::string overall_;          // the overall figure last drawn
};

}  // namespace korvanth
