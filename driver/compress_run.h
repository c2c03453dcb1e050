// Compress mode: gathers the files (dropping those that cannot be read or
// stored), orders them, writes the header and codes every file into one
// stream. The archive appears under its name only when it is complete.
#pragma once

#include <string>
#include <vector>

#include "driver/archive_header.h"
#include "driver/run_environment.h"
#include "driver/run_result.h"

namespace korvanth {

struct CompressRequest {
  ArchiveOptions options;
  std::string archiveName;
  std::vector<std::string> fileNames;  // as given
  std::string dictionaryPath;
};

RunResult compressArchive(RunEnvironment& environment, const CompressRequest& request);

}  // namespace korvanth
