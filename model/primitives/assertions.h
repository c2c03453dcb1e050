// KORVANTH_ASSERT(cond): a precondition the code relies on, checked in Debug
// and sanitizer builds (where the build defines KORVANTH_ASSERTIONS) and
// compiled out in Release, so that the per-bit path pays nothing for it.
// A failed check names the condition and its place, then aborts.
#pragma once

#if defined(KORVANTH_ASSERTIONS)

namespace korvanth {
[[noreturn]] void assertionFailed(const char* condition, const char* file, int line);
}  // namespace korvanth

#define KORVANTH_ASSERT(cond) \
  ((cond) ? static_cast<void>(0) : ::korvanth::assertionFailed(#cond, __FILE__, __LINE__))

#else

// The condition stays visible to the compiler (names used only in it are
// not unused), but is never evaluated.
#define KORVANTH_ASSERT(cond) static_cast<void>(sizeof((cond) ? 1 : 0))

#endif
