/*
 * Reports a failed check on stderr, flushed before abort() ends the process; compiles to nothing
 * without KORVANTH_ASSERTIONS.
 */
#include "model/primitives/assertions.h"

#include <cstdio>
#include <cstdlib>

#if defined(KORVANTH_ASSERTIONS)
namespace korvanth {

void assertionFailed(const char* condition, const char* file, int line) {
  std::fprintf(stderr, "%s:%d: assertion failed: %s\n", file, line, condition);
  std::fflush(stderr);
  std::abort();
}

}  // namespace korvanth
#endif
