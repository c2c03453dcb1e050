// Compiler and processor specifics in one place: attributes for the per-bit
// path, prefetch helpers and the selection of the vector code a build uses.
#pragma once

// The x86 vector instructions are available (SSE2 is part of every x86-64).
#if defined(__x86_64__) || defined(__i386__)
#define KORVANTH_X86 1
#endif
#if defined(__SSE2__)
#define KORVANTH_SSE2 1
#endif

// A small function whose call must disappear (e.g. one that only prefetches,
// which the compiler might otherwise keep as a call or drop).
#define KORVANTH_ALWAYS_INLINE [[gnu::always_inline]] inline
// The same for a lambda, written after its parameter list. A per-bit lambda
// left out of line keeps its captured locals (the input cursor, the draw
// position) in memory, where every byte store forces them to be read again.
#define KORVANTH_INLINE_LAMBDA __attribute__((always_inline))
// A rarely taken path kept out of line, so that the common path around it
// saves and restores no more registers than it needs itself.
#define KORVANTH_NOINLINE [[gnu::noinline]]
// Branch hints for tests whose outcome is nearly always the same.
#define KORVANTH_LIKELY(x) __builtin_expect(!!(x), 1)
#define KORVANTH_UNLIKELY(x) __builtin_expect(!!(x), 0)
// A function in which GCC is not to pack neighbouring scalar steps into
// vector ones, where assembling the vector costs more than it saves.
#if defined(__GNUC__) && !defined(__clang__)
#define KORVANTH_NO_SLP_VECTORIZE [[gnu::optimize("no-tree-slp-vectorize")]]
#else
#define KORVANTH_NO_SLP_VECTORIZE
#endif
// A pointer through which alone its memory is reached in the function.
#define KORVANTH_RESTRICT __restrict__

namespace korvanth {

// Starts loading the cache line at `address` for reading.
KORVANTH_ALWAYS_INLINE void prefetchRead(const void* address) { __builtin_prefetch(address); }

}  // namespace korvanth
