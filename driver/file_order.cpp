/*
 * Places a file behind the last one whose detectedFlags are not lower, keeping arrival order among
 * equals; kFrontFileSize goes first.
 */
#include "driver/file_order.h"

namespace korvanth {

void insertInCodingOrder(std::vector<PlannedFile>& list, PlannedFile file) {
  std::size_t position = list.size();
  if (file.size == kFrontFileSize) {
    position = 0;
  } else {
    while (position > 0 && list[position - 1].detectedFlags < file.detectedFlags) --position;
  }
  list.insert(list.begin() + static_cast<std::ptrdiff_t>(position), std::move(file));
}

}  // namespace korvanth
