#include <string>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "driver/command_line.h"
#include "driver/program.h"

namespace {

// File buffers of this size or more are taken from the system and given
// back when freed. Left to itself, the C library raises this bound to the
// largest buffer freed so far and then keeps such buffers after their
// files are done, up to twice that size, beside the model tables.
constexpr int kLargeBufferBytes = 1 << 17;

}  // namespace

int main(int argc, char** argv) {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, kLargeBufferBytes);
#endif
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return korvanth::runProgram(arguments, korvanth::programNameFrom(argc > 0 ? argv[0] : ""));
}
