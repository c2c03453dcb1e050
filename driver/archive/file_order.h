// The order in which a run codes its files: by the text transform's
// detected flags value, highest first, so that files judged to be text come
// before the others; files of equal value keep the order of their names.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvanth {

// A file listed for compression.
struct PlannedFile {
  std::string path;  // as given, used to open the file
  std::string name;  // as stored in the archive
  std::int64_t size = 0;
  int detectedFlags = 0;
};

// A file of exactly this size always goes to the front of the files listed
// so far; the archive order of earlier versions depends on it.
inline constexpr std::int64_t kFrontFileSize = 610856;

// Inserts `file` scanning from the end: it moves in front of each file with
// a smaller value (compared signed) and stops behind the first file whose
// value is equal or larger. Any record with `size` and `detectedFlags` will do.
template <class File>
void insertInCodingOrder(std::vector<File>& list, File file) {
  std::size_t position = list.size();
  if (file.size == kFrontFileSize) {
    position = 0;
  } else {
    while (position > 0 && list[position - 1].detectedFlags < file.detectedFlags) --position;
  }
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), std::move(file));
}

}  // namespace korvanth
