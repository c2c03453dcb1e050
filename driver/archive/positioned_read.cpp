/*
 * Loops over pread, which leaves the descriptor's file position alone. An interrupted read is
 * retried; another error sets `failed`, which is not reset here, and returns the bytes read so
 * far.
 */
#include "driver/archive/positioned_read.h"

#include <unistd.h>

#include <cerrno>

namespace korvanth {

std::size_t readAtOffset(int fd, std::int64_t offset, std::span<std::uint8_t> into, bool& failed) {
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t got =
        ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      failed = true;
      break;
    }
  }
  return done;
}

}  // namespace korvanth
