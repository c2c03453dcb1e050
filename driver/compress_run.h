// The program's packing run: gathers the named files (dropping those that
// cannot be read or stored, each with a line saying why), hands them to the
// library's archive writer, prints a line per file as it is coded, and gives
// the archive its name only when it is complete.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/archive/archive_header.h"
#include "driver/run_result.h"

namespace korvanth {

class Console;

struct CompressRequest {
  ArchiveOptions options;
  std::string archiveName;
  std::vector<std::string> fileNames;  // as given
  std::string dictionaryPath;
  int outputFd = -1;  // >= 0: write the archive here (standard output), not to archiveName
  // Where the run's lines go (see driver/console.h); nullptr: a console of
  // the run's own on standard output, quiet off.
  Console* console = nullptr;
};

// `memoryBytes` receives the run's table memory for the exit report.
RunResult compressArchive(const CompressRequest& request, std::int64_t& memoryBytes);

}  // namespace korvanth
