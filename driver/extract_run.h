// The program's extraction run: reads the header of an existing archive
// through the library's archive reader and decodes every file it lists, in
// order, creating each under its stored name in or below the current folder.
// Entries that cannot or may not be created are decoded and discarded, since
// the stream runs on from file to file; an entry that does not match its
// digest is removed again.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "driver/archive/archive_header.h"
#include "driver/run_result.h"

namespace korvanth {

class Console;

struct ExtractRequest {
  enum class Mode {
    Extract,  // write the entries (all, or those `patterns` select)
    Test,     // decode and check every entry, write nothing
  };
  Mode mode = Mode::Extract;
  std::vector<std::string> patterns;  // names or shell patterns; empty: every entry
  // Extract below this folder (made when missing) instead of the current
  // one; empty: the current folder.
  std::string directory;
  std::string archiveName;
  int archiveFd = -1;  // open for reading
  std::string dictionaryPath;
  // When set, every entry with a safe name is decoded into memory and handed
  // here instead of being created as a file (in-process checks, fuzzing).
  std::function<void(const ArchiveEntry&, std::span<const std::uint8_t>)> memoryTarget;
  // Where the run's lines go (see driver/console.h); nullptr: a console of
  // the run's own on standard output, quiet off.
  Console* console = nullptr;
};

// `memoryBytes` receives the run's table memory for the exit report.
RunResult extractArchive(const ExtractRequest& request, std::int64_t& memoryBytes);

// Lists the entries of the archive from its header, decoding nothing: one
// line per entry (size and name), then a total line with the level, the
// filter flag and whether the archive carries checks. Returns the exit code.
int listArchive(const std::string& archiveName, int archiveFd);

}  // namespace korvanth
