// The first step of compression: every named file that can be read and
// stored, measured, judged by the text detection and placed in coding
// order. Each dropped name gets a line saying why.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "driver/file_order.h"
#include "driver/input_file.h"

namespace korvanth {

// `sizeLimit` bounds the total of all files kept (hence each file).
// The files come in the order given; the archive writer orders them for coding.
std::vector<PlannedFile> gatherFiles(const std::vector<std::string>& names, std::int64_t sizeLimit = kMaxStoredSize);

}  // namespace korvanth
