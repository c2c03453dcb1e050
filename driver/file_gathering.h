// The first step of compression: every named file that can be read and
// stored, measured, judged by the text detection and placed in coding
// order. A named folder brings the regular files below it, in sorted
// order; symbolic links, FIFOs, devices and the like are never read. Each
// dropped name gets a line saying why, and is counted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/archive/file_order.h"
#include "driver/input_file.h"

namespace korvanth {

struct GatheredFiles {
  std::vector<PlannedFile> files;  // in the order given, folders walked in place
  int skipped = 0;                 // inputs dropped, each with its message
};

// `sizeLimit` bounds the total of all files kept (hence each file).
GatheredFiles gatherFiles(const std::vector<std::string>& names, std::int64_t sizeLimit = kMaxStoredSize);

// The last line of a run that skipped inputs, e.g. "2 inputs skipped\n";
// empty when none was.
std::string skippedInputsLine(int skipped);

}  // namespace korvanth
