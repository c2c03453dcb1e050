/*
 * Computes the mixer's dot products and weight updates in scalar, SSE2, AVX2 and AVX-512 form, for
 * one weight set or for up to four in a single pass. A caller picks a kind once with
 * bestKernelKind, then passes it to the single-set calls, to the many-set calls, or to
 * fusedKernels for a table of function pointers indexed by set count. Nothing is stored between
 * calls; training changes only the weights it is given. Dispatch does not check the kind against
 * the processor, so it must be one that kernelKindSupported accepts. The strictest alignment
 * demand, 32 bytes, falls on the inputs of the fused AVX2 kernels.
 */
#include "model/primitives/mixer_kernels.h"

#include "model/primitives/assertions.h"

#if defined(KORVANTH_X86)
#include <immintrin.h>
#endif

namespace korvanth::kernels {

#ifdef KORVANTH_X86
namespace {

// Adds the upper half onto the lower, then each lane onto its neighbour, so every lane ends up
// holding the full sum and the lowest is returned. Lanes 1, 2, 3, 4 become 4, 6, 4, 6 and then 10
// throughout. Overflow wraps, as in the scalar total.
std::int32_t horizontalSum(__m128i v) {
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(v);
}

// The four sums of a, b, c and d's lanes as the lanes of one vector (a
// transpose and two adds in place of four horizontal sums).
__m128i sumsOfFour(__m128i a, __m128i b, __m128i c, __m128i d) {
  // The unpacks give a0 b0 a1 b1 and a2 b2 a3 b3, so one add pairs lanes 0 with 2 and 1 with 3 for
  // two vectors at once.
  const __m128i ab = _mm_add_epi32(_mm_unpacklo_epi32(a, b), _mm_unpackhi_epi32(a, b));  // a0+a2 b0+b2 a1+a3 b1+b3
  const __m128i cd = _mm_add_epi32(_mm_unpacklo_epi32(c, d), _mm_unpackhi_epi32(c, d));
  // The low halves hold a0+a2 b0+b2 c0+c2 d0+d2 and the high halves the matching odd lanes, so
  // this last add leaves the four sums in argument order.
  return _mm_add_epi32(_mm_unpacklo_epi64(ab, cd), _mm_unpackhi_epi64(ab, cd));
}

// out[s] = the sum of totals[s]'s lanes, for the S sets of a fused kernel.
template <int S>
void storeSums(const __m128i* totals, std::int32_t* out) {
  // The vector store writes exactly four results, so it fits only S = 4; with fewer sets it would
  // write past the end of an out array of S entries.
  if constexpr (S == 4) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), sumsOfFour(totals[0], totals[1], totals[2], totals[3]));
  } else {
    for (int s = 0; s < S; ++s) out[s] = horizontalSum(totals[s]);
  }
}

// Both pointers must be 16-byte aligned, since the aligned loads fault otherwise. Every step
// consumes eight values, which is why n has to be a multiple of 8; n = 0 gives 0.
std::int32_t dotProductSse2(const std::int16_t* x, const std::int16_t* w, int n) {
  __m128i total = _mm_setzero_si128();
  for (int i = 0; i < n; i += 8) {
    // Two products of -32768 by -32768 add up to 2^31, which wraps to -2^31 here. The scalar form
    // adds its products as unsigned words to get that same value.
    const __m128i pairs = _mm_madd_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(x + i)),
                                         _mm_load_si128(reinterpret_cast<const __m128i*>(w + i)));
    // The shift comes before the add and rounds each pair down, so it cannot be moved out of the
    // loop: four pairs of 200 give 0 each and 0 in total, while shifting their sum of 800 would
    // give 3.
    total = _mm_add_epi32(total, _mm_srai_epi32(pairs, 8));
  }
  return horizontalSum(total);
}

// One weight update, traced for x = 1000 and err = 5000: the doubled input is 2000, the product
// 10000000 has 152 as its high half, and (152 + 1) >> 1 adds 76 to the weight. With err = -5000
// the high half rounds down to -153 and the weight loses 76. Inputs and weights must be 16-byte
// aligned.
void trainSse2(const std::int16_t* x, std::int16_t* w, int n, int err) {
  // Only the low 16 bits of err survive here, while trainScalar multiplies by the whole int, so
  // the kinds agree as long as err lies in -32768..32767.
  const __m128i error = _mm_set1_epi16(static_cast<std::int16_t>(err));
  const __m128i one = _mm_set1_epi16(1);
  for (int i = 0; i < n; i += 8) {
    const __m128i in = _mm_load_si128(reinterpret_cast<const __m128i*>(x + i));
    __m128i* weight = reinterpret_cast<__m128i*>(w + i);
    // The doubling has to saturate: an input of 20000 becomes 32767, where a plain add would wrap
    // to -25536 and push the weight the wrong way.
    const __m128i high = _mm_mulhi_epi16(_mm_adds_epi16(in, in), error);
    // A plain add is enough for the rounding, because the high half of a 16 by 16 bit product
    // stays within -16384..16384.
    const __m128i step = _mm_srai_epi16(_mm_add_epi16(high, one), 1);
    // Saturation holds a weight at the end of its range; a wrap would flip its sign.
    _mm_store_si128(weight, _mm_adds_epi16(_mm_load_si128(weight), step));
  }
}

// The target attribute enables AVX2 for this function alone, so the rest of the file still runs on
// processors without it. The wide loads accept any address, but the eight-value tail uses aligned
// loads, so x and w still need 16-byte alignment.
__attribute__((target("avx2"))) std::int32_t dotProductAvx2(const std::int16_t* x, const std::int16_t* w, int n) {
  __m256i total = _mm256_setzero_si256();
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i pairs = _mm256_madd_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i)),
                                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w + i)));
    total = _mm256_add_epi32(total, _mm256_srai_epi32(pairs, 8));
  }
  // Folding to 128 bits before the tail lets the last eight inputs join as one more SSE2 vector.
  // The grouping of the adds does not matter, since wrapping addition gives the same total in any
  // order.
  __m128i sum = _mm_add_epi32(_mm256_castsi256_si128(total), _mm256_extracti128_si256(total, 1));
  // With n a multiple of 8, either nothing or exactly eight inputs remain: n = 24 takes one wide
  // step and leaves i at 16.
  if (i < n) {
    const __m128i pairs = _mm_madd_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(x + i)),
                                         _mm_load_si128(reinterpret_cast<const __m128i*>(w + i)));
    sum = _mm_add_epi32(sum, _mm_srai_epi32(pairs, 8));
  }
  return horizontalSum(sum);
}

// The arithmetic of trainSse2 on sixteen lanes, so a change to the rounding or saturation in one
// must be made in both.
__attribute__((target("avx2"))) void trainAvx2(const std::int16_t* x, std::int16_t* w, int n, int err) {
  const __m256i error = _mm256_set1_epi16(static_cast<std::int16_t>(err));
  const __m256i one = _mm256_set1_epi16(1);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    const __m256i in = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(x + i));
    __m256i* weight = reinterpret_cast<__m256i*>(w + i);
    const __m256i high = _mm256_mulhi_epi16(_mm256_adds_epi16(in, in), error);
    const __m256i step = _mm256_srai_epi16(_mm256_add_epi16(high, one), 1);
    _mm256_storeu_si256(weight, _mm256_adds_epi16(_mm256_loadu_si256(weight), step));
  }
  // At most eight inputs are left, and i is a multiple of 16, so the offset pointers keep the
  // 16-byte alignment trainSse2 needs.
  if (i < n) trainSse2(x + i, w + i, n - i, err);
}

// GCC 12's AVX-512 intrinsics fill unused results from a deliberately
// uninitialised vector, which its own warnings then report in our code.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__  // clang has no such group and warns about the name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

// AVX-512BW: 32 lanes a step; the last 8, 16 or 24 inputs go through masked
// loads (the lanes left out read as zero and add nothing) and, in training,
// a masked store.
__attribute__((target("avx512f,avx512bw"))) inline __mmask32 tailMask(int left) {
  // Sets the low `left` bits: 8 gives 0xFF and 24 gives 0xFFFFFF. The callers pass 1 to 31 at
  // most, as they skip the tail when nothing is left.
  return static_cast<__mmask32>((std::uint64_t{1} << left) - 1);
}

// All loads here are unaligned or masked, so this form asks for no alignment, unlike the SSE2 and
// AVX2 ones.
__attribute__((target("avx512f,avx512bw"))) std::int32_t dotProductAvx512(const std::int16_t* x,
                                                                         const std::int16_t* w, int n) {
  __m512i total = _mm512_setzero_si512();
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m512i pairs = _mm512_madd_epi16(_mm512_loadu_si512(x + i), _mm512_loadu_si512(w + i));
    total = _mm512_add_epi32(total, _mm512_srai_epi32(pairs, 8));
  }
  if (i < n) {
    // Masked-out lanes are not read from memory, so the tail cannot fault on addresses beyond the
    // n values.
    const __mmask32 mask = tailMask(n - i);
    const __m512i pairs = _mm512_madd_epi16(_mm512_maskz_loadu_epi16(mask, x + i), _mm512_maskz_loadu_epi16(mask, w + i));
    total = _mm512_add_epi32(total, _mm512_srai_epi32(pairs, 8));
  }
  return _mm512_reduce_add_epi32(total);
}

__attribute__((target("avx512f,avx512bw"))) void trainAvx512(const std::int16_t* x, std::int16_t* w, int n, int err) {
  const __m512i error = _mm512_set1_epi16(static_cast<std::int16_t>(err));
  const __m512i one = _mm512_set1_epi16(1);
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m512i in = _mm512_loadu_si512(x + i);
    const __m512i high = _mm512_mulhi_epi16(_mm512_adds_epi16(in, in), error);
    const __m512i step = _mm512_srai_epi16(_mm512_add_epi16(high, one), 1);
    _mm512_storeu_si512(w + i, _mm512_adds_epi16(_mm512_loadu_si512(w + i), step));
  }
  if (i < n) {
    const __mmask32 mask = tailMask(n - i);
    const __m512i in = _mm512_maskz_loadu_epi16(mask, x + i);
    const __m512i high = _mm512_mulhi_epi16(_mm512_adds_epi16(in, in), error);
    const __m512i step = _mm512_srai_epi16(_mm512_add_epi16(high, one), 1);
    // The mask on the store matters as much as the one on the load: without it, the zeroed lanes
    // would overwrite whatever lies after the last weight.
    _mm512_mask_storeu_epi16(w + i, mask, _mm512_adds_epi16(_mm512_maskz_loadu_epi16(mask, w + i), step));
  }
}

#pragma GCC diagnostic pop

// Fused forms: the inputs are loaded once for all S sets.
template <int S>
void dotProductsSse2(const std::int16_t* x, const std::int16_t* const* w, int n, std::int32_t* out) {
  __m128i total[S];
#pragma GCC unroll 4
  for (int s = 0; s < S; ++s) total[s] = _mm_setzero_si128();
  for (int i = 0; i < n; i += 8) {
    const __m128i in = _mm_load_si128(reinterpret_cast<const __m128i*>(x + i));
#pragma GCC unroll 4
    for (int s = 0; s < S; ++s) {
      const __m128i pairs = _mm_madd_epi16(in, _mm_load_si128(reinterpret_cast<const __m128i*>(w[s] + i)));
      // Each set keeps a total of its own, and the shift again comes before the add, so out[s]
      // equals what a separate dotProductSse2 call would return.
      total[s] = _mm_add_epi32(total[s], _mm_srai_epi32(pairs, 8));
    }
  }
  storeSums<S>(total, out);
}

// Works block by block, training every set on eight inputs before moving on. A step depends on the
// inputs and the error but never on the weights, so the result equals training the sets one after
// another, provided that no set overlaps the inputs.
template <int S>
void trainSetsSse2(const std::int16_t* x, std::int16_t* const* sets, const int* err, int n) {
  // The pointers in locals: the vector stores may alias anything, so the
  // array would be read again after each of them.
  std::int16_t* w[S];
#pragma GCC unroll 4
  for (int s = 0; s < S; ++s) w[s] = sets[s];
  __m128i error[S];
  for (int s = 0; s < S; ++s) error[s] = _mm_set1_epi16(static_cast<std::int16_t>(err[s]));
  const __m128i one = _mm_set1_epi16(1);
  for (int i = 0; i < n; i += 8) {
    const __m128i in = _mm_load_si128(reinterpret_cast<const __m128i*>(x + i));
    // Depends on the inputs alone, so it is formed once per block and shared by the sets.
    const __m128i doubled = _mm_adds_epi16(in, in);
    for (int s = 0; s < S; ++s) {
      __m128i* weight = reinterpret_cast<__m128i*>(w[s] + i);
      const __m128i step = _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(doubled, error[s]), one), 1);
      // The weights are loaded again for each s, after the previous set's store, so a pointer
      // listed twice receives both steps in order.
      _mm_store_si128(weight, _mm_adds_epi16(_mm_load_si128(weight), step));
    }
  }
}

// The fused dot products halve their sums by extracting both halves: a cast
// to the low half made GCC copy every sum once more per step of the loop.
template <int S>
__attribute__((target("avx2"))) void dotProductsAvx2(const std::int16_t* x, const std::int16_t* const* w, int n,
                                                     std::int32_t* out) {
  __m256i total[S];
#pragma GCC unroll 4
  for (int s = 0; s < S; ++s) total[s] = _mm256_setzero_si256();
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    // This load needs x to be 32-byte aligned, a stricter demand than in dotProductAvx2. The
    // weights are loaded unaligned here, but the tail below needs them on 16 bytes.
    const __m256i in = _mm256_load_si256(reinterpret_cast<const __m256i*>(x + i));
#pragma GCC unroll 4
    for (int s = 0; s < S; ++s) {
      const __m256i pairs = _mm256_madd_epi16(in, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(w[s] + i)));
      total[s] = _mm256_add_epi32(total[s], _mm256_srai_epi32(pairs, 8));
    }
  }
  __m128i sums[S];
#pragma GCC unroll 4
  for (int s = 0; s < S; ++s) {
    // Reduces each total to four lanes, so that the tail and storeSums can work on 128-bit
    // vectors.
    sums[s] = _mm_add_epi32(_mm256_extracti128_si256(total[s], 0), _mm256_extracti128_si256(total[s], 1));
    if (i < n) {
      const __m128i pairs = _mm_madd_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(x + i)),
                                           _mm_load_si128(reinterpret_cast<const __m128i*>(w[s] + i)));
      sums[s] = _mm_add_epi32(sums[s], _mm_srai_epi32(pairs, 8));
    }
  }
  storeSums<S>(sums, out);
}

template <int S>
__attribute__((target("avx2"))) void trainSetsAvx2(const std::int16_t* x, std::int16_t* const* sets, const int* err,
                                                   int n) {
  // The pointers in locals: the vector stores may alias anything, so the
  // array would be read again after each of them.
  std::int16_t* w[S];
#pragma GCC unroll 4
  for (int s = 0; s < S; ++s) w[s] = sets[s];
  __m256i error[S];
  for (int s = 0; s < S; ++s) error[s] = _mm256_set1_epi16(static_cast<std::int16_t>(err[s]));
  const __m256i one = _mm256_set1_epi16(1);
  int i = 0;
  for (; i + 16 <= n; i += 16) {
    // Needs 32-byte alignment of x, as in the fused dot product; the weights of this kernel may
    // lie at any address.
    const __m256i in = _mm256_load_si256(reinterpret_cast<const __m256i*>(x + i));
    const __m256i doubled = _mm256_adds_epi16(in, in);
    for (int s = 0; s < S; ++s) {
      __m256i* weight = reinterpret_cast<__m256i*>(w[s] + i);
      const __m256i step = _mm256_srai_epi16(_mm256_add_epi16(_mm256_mulhi_epi16(doubled, error[s]), one), 1);
      _mm256_storeu_si256(weight, _mm256_adds_epi16(_mm256_loadu_si256(weight), step));
    }
  }
  // The last eight inputs (n is a multiple of 8) in one step over all sets:
  // a call per set made GCC keep the pointers on the stack.
  if (i < n) {
    const __m128i in = _mm_load_si128(reinterpret_cast<const __m128i*>(x + i));
    const __m128i doubled = _mm_adds_epi16(in, in);
    const __m128i oneNarrow = _mm_set1_epi16(1);
#pragma GCC unroll 4
    for (int s = 0; s < S; ++s) {
      __m128i* weight = reinterpret_cast<__m128i*>(w[s] + i);
      // Broadcast anew at 128 bits, with the same narrowing to 16 bits as in the wide vectors
      // above.
      const __m128i narrowError = _mm_set1_epi16(static_cast<std::int16_t>(err[s]));
      const __m128i step = _mm_srai_epi16(_mm_add_epi16(_mm_mulhi_epi16(doubled, narrowError), oneNarrow), 1);
      _mm_storeu_si128(weight, _mm_adds_epi16(_mm_loadu_si128(weight), step));
    }
  }
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#ifndef __clang__  // clang has no such group and warns about the name
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

template <int S>
__attribute__((target("avx512f,avx512bw"))) void dotProductsAvx512(const std::int16_t* x, const std::int16_t* const* w,
                                                                  int n, std::int32_t* out) {
  // The last 8, 16 or 24 inputs first, so that the sums leave the loop
  // straight for the reduction.
  const int whole = n & ~31;
  __m512i total[S];
  if (whole < n) {
    const __mmask32 mask = tailMask(n - whole);
    const __m512i in = _mm512_maskz_loadu_epi16(mask, x + whole);
#pragma GCC unroll 4
    for (int s = 0; s < S; ++s) {
      // The tail assigns the totals instead of adding to them, which makes it their initial value;
      // the other branch must therefore zero them before the loop adds.
      total[s] = _mm512_srai_epi32(_mm512_madd_epi16(in, _mm512_maskz_loadu_epi16(mask, w[s] + whole)), 8);
    }
  } else {
#pragma GCC unroll 4
    for (int s = 0; s < S; ++s) total[s] = _mm512_setzero_si512();
  }
  for (int i = 0; i < whole; i += 32) {
    const __m512i in = _mm512_loadu_si512(x + i);
#pragma GCC unroll 4
    for (int s = 0; s < S; ++s) {
      const __m512i pairs = _mm512_madd_epi16(in, _mm512_loadu_si512(w[s] + i));
      total[s] = _mm512_add_epi32(total[s], _mm512_srai_epi32(pairs, 8));
    }
  }
  __m128i sums[S];
#pragma GCC unroll 4
  for (int s = 0; s < S; ++s) {
    // Halves each total from 512 to 256 and then to 128 bits, leaving four lanes per set for
    // storeSums.
    const __m256i half = _mm256_add_epi32(_mm512_extracti64x4_epi64(total[s], 0), _mm512_extracti64x4_epi64(total[s], 1));
    sums[s] = _mm_add_epi32(_mm256_extracti128_si256(half, 0), _mm256_extracti128_si256(half, 1));
  }
  storeSums<S>(sums, out);
}

template <int S>
__attribute__((target("avx512f,avx512bw"))) void trainSetsAvx512(const std::int16_t* x, std::int16_t* const* sets,
                                                                const int* err, int n) {
  // The pointers in locals: the vector stores may alias anything, so the
  // array would be read again after each of them.
  std::int16_t* w[S];
#pragma GCC unroll 4
  for (int s = 0; s < S; ++s) w[s] = sets[s];
  __m512i error[S];
  for (int s = 0; s < S; ++s) error[s] = _mm512_set1_epi16(static_cast<std::int16_t>(err[s]));
  const __m512i one = _mm512_set1_epi16(1);
  int i = 0;
  for (; i + 32 <= n; i += 32) {
    const __m512i in = _mm512_loadu_si512(x + i);
    const __m512i doubled = _mm512_adds_epi16(in, in);
    for (int s = 0; s < S; ++s) {
      const __m512i step = _mm512_srai_epi16(_mm512_add_epi16(_mm512_mulhi_epi16(doubled, error[s]), one), 1);
      _mm512_storeu_si512(w[s] + i, _mm512_adds_epi16(_mm512_loadu_si512(w[s] + i), step));
    }
  }
  if (i < n) {
    const __mmask32 mask = tailMask(n - i);
    const __m512i in = _mm512_maskz_loadu_epi16(mask, x + i);
    const __m512i doubled = _mm512_adds_epi16(in, in);
    for (int s = 0; s < S; ++s) {
      const __m512i step = _mm512_srai_epi16(_mm512_add_epi16(_mm512_mulhi_epi16(doubled, error[s]), one), 1);
      // Stores only the lanes below n, and reloads the weights per set, so a repeated set is
      // trained twice in the tail as well.
      _mm512_mask_storeu_epi16(w[s] + i, mask,
                               _mm512_adds_epi16(_mm512_maskz_loadu_epi16(mask, w[s] + i), step));
    }
  }
}

#pragma GCC diagnostic pop

}  // namespace
#endif

// Tells whether this build and this processor can both run a kind. SSE2 needs no test, being part
// of every x86-64.
bool kernelKindSupported(KernelKind kind) {
  switch (kind) {
    case KernelKind::kScalar:
      return true;
#ifdef KORVANTH_X86
    case KernelKind::kSse2:
      return true;
    case KernelKind::kAvx2:
      return __builtin_cpu_supports("avx2");
    case KernelKind::kAvx512:
      // Both features are required: the 16-bit multiplies, saturating adds and masked 16-bit loads
      // belong to BW, not to the foundation set.
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
#endif
    // Where the x86 cases are compiled out, the vector kinds land here and are refused.
    default:
      return false;
  }
}

// Tries the widest kind first, so the order of the tests is the preference. The scalar kind is
// reached only in builds without the x86 kernels.
KernelKind bestKernelKind() {
  if (kernelKindSupported(KernelKind::kAvx512)) return KernelKind::kAvx512;
  if (kernelKindSupported(KernelKind::kAvx2)) return KernelKind::kAvx2;
  if (kernelKindSupported(KernelKind::kSse2)) return KernelKind::kSse2;
  return KernelKind::kScalar;
}

// The kind must be supported, or the processor meets instructions it does not have. In builds
// without the x86 kernels, any kind gives the scalar result.
std::int32_t dotProduct(KernelKind kind, const std::int16_t* x, const std::int16_t* w, int n) {
  // With n = 4, for example, the SSE2 loop would still take eight values and read past the end of
  // both arrays.
  KORVANTH_ASSERT(n % 8 == 0);
#ifdef KORVANTH_X86
  if (kind == KernelKind::kAvx512) return dotProductAvx512(x, w, n);
  if (kind == KernelKind::kAvx2) return dotProductAvx2(x, w, n);
  if (kind == KernelKind::kSse2) return dotProductSse2(x, w, n);
#endif
  (void)kind;
  return dotProductScalar(x, w, n);
}

void train(KernelKind kind, const std::int16_t* x, std::int16_t* w, int n, int err) {
  // Here a wrong n would also change memory: the SSE2 loop stores eight weights per step, even if
  // fewer belong to the set.
  KORVANTH_ASSERT(n % 8 == 0);
#ifdef KORVANTH_X86
  if (kind == KernelKind::kAvx512) return trainAvx512(x, w, n, err);
  if (kind == KernelKind::kAvx2) return trainAvx2(x, w, n, err);
  if (kind == KernelKind::kSse2) return trainSse2(x, w, n, err);
#endif
  (void)kind;
  trainScalar(x, w, n, err);
}

namespace {
template <int S>
void dotProductsScalar(const std::int16_t* x, const std::int16_t* const* w, int n, std::int32_t* out) {
  for (int s = 0; s < S; ++s) out[s] = dotProductScalar(x, w[s], n);
}

template <int S>
void trainSetsScalar(const std::int16_t* x, std::int16_t* const* w, const int* err, int n) {
  // Finishes one set before starting the next, which fixes the order that the vector forms have to
  // reproduce for a repeated set.
  for (int s = 0; s < S; ++s) trainScalar(x, w[s], n, err[s]);
}

// The index is the set count itself, so entry 0 is a null placeholder that must not be called.
// Raising kMaxFusedSets without adding entries to every table would leave null pointers at counts
// the dispatchers accept.
constexpr FusedKernels kScalarKernels{
    {nullptr, dotProductsScalar<1>, dotProductsScalar<2>, dotProductsScalar<3>, dotProductsScalar<4>},
    {nullptr, trainSetsScalar<1>, trainSetsScalar<2>, trainSetsScalar<3>, trainSetsScalar<4>}};
#ifdef KORVANTH_X86
constexpr FusedKernels kSse2Kernels{
    {nullptr, dotProductsSse2<1>, dotProductsSse2<2>, dotProductsSse2<3>, dotProductsSse2<4>},
    {nullptr, trainSetsSse2<1>, trainSetsSse2<2>, trainSetsSse2<3>, trainSetsSse2<4>}};
constexpr FusedKernels kAvx2Kernels{
    {nullptr, dotProductsAvx2<1>, dotProductsAvx2<2>, dotProductsAvx2<3>, dotProductsAvx2<4>},
    {nullptr, trainSetsAvx2<1>, trainSetsAvx2<2>, trainSetsAvx2<3>, trainSetsAvx2<4>}};
constexpr FusedKernels kAvx512Kernels{
    {nullptr, dotProductsAvx512<1>, dotProductsAvx512<2>, dotProductsAvx512<3>, dotProductsAvx512<4>},
    {nullptr, trainSetsAvx512<1>, trainSetsAvx512<2>, trainSetsAvx512<3>, trainSetsAvx512<4>}};
#endif
}  // namespace

// The tables have static storage, so a caller may keep the reference for the whole run. The kind
// must be supported here too, because the kernels called through the table check nothing.
const FusedKernels& fusedKernels(KernelKind kind) {
#ifdef KORVANTH_X86
  if (kind == KernelKind::kAvx512) return kAvx512Kernels;
  if (kind == KernelKind::kAvx2) return kAvx2Kernels;
  if (kind == KernelKind::kSse2) return kSse2Kernels;
#endif
  (void)kind;
  return kScalarKernels;
}

// The set at a time forms, for more sets than the fused kernels take.
namespace {
[[gnu::noinline]] void dotProductsOneByOne(KernelKind kind, const std::int16_t* x, const std::int16_t* const* w,
                                           int sets, int n, std::int32_t* out) {
  // Results are written in set order; with sets = 0 the loop does not run and out stays untouched.
  for (int s = 0; s < sets; ++s) out[s] = dotProduct(kind, x, w[s], n);
}

[[gnu::noinline]] void trainSetsOneByOne(KernelKind kind, const std::int16_t* x, std::int16_t* const* w,
                                         const int* err, int sets, int n) {
  // Each call completes a whole set, so a pointer listed twice starts its second training from the
  // weights the first one left.
  for (int s = 0; s < sets; ++s) train(kind, x, w[s], n, err[s]);
}
}  // namespace

void dotProducts(KernelKind kind, const std::int16_t* x, const std::int16_t* const* w, int sets, int n,
                 std::int32_t* out) {
  // The lower bound keeps a count of 0 away from the null entry. Counts of 1 to 4 take one
  // indirect call, while 6 sets make six separate passes over the inputs with the same results.
  // The fused kernels do not check n, so the caller must keep it a multiple of 8.
  if (sets >= 1 && sets <= kMaxFusedSets) return fusedKernels(kind).dotProducts[sets](x, w, n, out);
  dotProductsOneByOne(kind, x, w, sets, n, out);
}

void trainSets(KernelKind kind, const std::int16_t* x, std::int16_t* const* w, const int* err, int sets, int n) {
  // Same split by count as in dotProducts. Both paths train a repeated set in list order, so
  // crossing the limit of four changes the speed and not the weights.
  if (sets >= 1 && sets <= kMaxFusedSets) return fusedKernels(kind).trainSets[sets](x, w, err, n);
  trainSetsOneByOne(kind, x, w, err, sets, n);
}

}  // namespace korvanth::kernels
