// The mixer's two inner loops over 16-bit inputs and weights, n a multiple of
// 8. The scalar forms define the results; the vector forms (SSE2 on every
// x86-64, AVX2 or AVX-512BW where the processor has it) must match them bit
// for bit.
//
// Also the history-input kernel of the context components: five inputs of a
// bit-history state as eight 16-bit lanes at once.
#pragma once

#include <algorithm>
#include <cstdint>

#include "model/primitives/platform.h"

#if defined(KORVANTH_SSE2)
#include <emmintrin.h>
#endif

namespace korvanth::kernels {

// Sum over adjacent pairs of (x[2k]*w[2k] + x[2k+1]*w[2k+1]) >> 8, each pair
// shifted before it is added, with 32-bit wrap-around (as packed multiply-add).
inline std::int32_t dotProductScalar(const std::int16_t* x, const std::int16_t* w, int n) {
  std::uint32_t total = 0;
  for (int i = 0; i < n; i += 2) {
    const std::uint32_t pair = static_cast<std::uint32_t>(x[i] * w[i]) +
                               static_cast<std::uint32_t>(x[i + 1] * w[i + 1]);
    total += static_cast<std::uint32_t>(static_cast<std::int32_t>(pair) >> 8);
  }
  return static_cast<std::int32_t>(total);
}

inline std::int16_t saturate16(std::int32_t v) {
  return static_cast<std::int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
}

// w += ((sat(2x) * err >> 16) + 1) >> 1, saturating, for every input.
inline void trainScalar(const std::int16_t* x, std::int16_t* w, int n, int err) {
  for (int i = 0; i < n; ++i) {
    const std::int32_t doubled = saturate16(x[i] * 2);
    const std::int32_t high = (doubled * err) >> 16;
    w[i] = saturate16(w[i] + ((high + 1) >> 1));
  }
}

// The mixer's second layer has at most eight inputs: one vector step,
// inlined (SSE2 where the build has it, else the scalar forms above).
inline std::int32_t dotProduct8(const std::int16_t* x, const std::int16_t* w) {
#if defined(KORVANTH_SSE2)
  __m128i v = _mm_srai_epi32(_mm_madd_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(x)),
                                            _mm_loadu_si128(reinterpret_cast<const __m128i*>(w))),
                             8);
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(v);
#else
  return dotProductScalar(x, w, 8);
#endif
}

// The same with the eight inputs packed in two words, lane 0 in the low bits
// of `low`: for inputs just formed, which a load from memory would have to
// wait for.
inline std::int32_t dotProduct8Scalar(std::uint64_t low, std::uint64_t high, const std::int16_t* w) {
  std::int16_t x[8];
  for (int i = 0; i < 4; ++i) {
    x[i] = static_cast<std::int16_t>(static_cast<std::uint16_t>(low >> (16 * i)));
    x[i + 4] = static_cast<std::int16_t>(static_cast<std::uint16_t>(high >> (16 * i)));
  }
  return dotProductScalar(x, w, 8);
}

inline std::int32_t dotProduct8(std::uint64_t low, std::uint64_t high, const std::int16_t* w) {
#if defined(KORVANTH_SSE2)
  const __m128i x = _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
  __m128i v = _mm_srai_epi32(_mm_madd_epi16(x, _mm_loadu_si128(reinterpret_cast<const __m128i*>(w))), 8);
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
  v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
  return _mm_cvtsi128_si32(v);
#else
  return dotProduct8Scalar(low, high, w);
#endif
}

inline void train8(const std::int16_t* x, std::int16_t* w, int err) {
#if defined(KORVANTH_SSE2)
  const __m128i in = _mm_load_si128(reinterpret_cast<const __m128i*>(x));
  const __m128i high = _mm_mulhi_epi16(_mm_adds_epi16(in, in), _mm_set1_epi16(static_cast<std::int16_t>(err)));
  const __m128i step = _mm_srai_epi16(_mm_add_epi16(high, _mm_set1_epi16(1)), 1);
  __m128i* weight = reinterpret_cast<__m128i*>(w);
  _mm_storeu_si128(weight, _mm_adds_epi16(_mm_loadu_si128(weight), step));
#else
  trainScalar(x, w, 8, err);
#endif
}

// For four sums of the mixer's first layer: clamp(sums[i] >> Shift, -Limit,
// Limit) + Limit, the index of set i's output into its tables, as lane i
// (16 bits) of one word.
template <int Shift, int Limit>
std::uint64_t clampedIndicesScalar(const std::int32_t* sums) {
  static_assert(Limit > 0 && Limit < 16384);
  std::uint64_t indices = 0;
  for (int i = 0; i < 4; ++i) {
    const int index = std::clamp(sums[i] >> Shift, -Limit, Limit) + Limit;
    indices |= static_cast<std::uint64_t>(index) << (16 * i);
  }
  return indices;
}

template <int Shift, int Limit>
std::uint64_t clampedIndices(const std::int32_t* sums) {
#if defined(KORVANTH_SSE2)
  // The saturating pack to 16 bits keeps every value beyond the limits beyond
  // them, so clamping after it gives what clamping the sums gives.
  const __m128i shifted = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sums)), Shift);
  const __m128i clamped = _mm_min_epi16(_mm_max_epi16(_mm_packs_epi32(shifted, shifted), _mm_set1_epi16(-Limit)),
                                        _mm_set1_epi16(Limit));
  return static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_add_epi16(clamped, _mm_set1_epi16(Limit))));
#else
  return clampedIndicesScalar<Shift, Limit>(sums);
#endif
}

enum class KernelKind { kScalar, kSse2, kAvx2, kAvx512 };

// The fastest kind this processor runs.
KernelKind bestKernelKind();
bool kernelKindSupported(KernelKind kind);

std::int32_t dotProduct(KernelKind kind, const std::int16_t* x, const std::int16_t* w, int n);
void train(KernelKind kind, const std::int16_t* x, std::int16_t* w, int n, int err);

// The same over up to kMaxFusedSets weight sets in one pass over the inputs:
// out[s] = dotProduct(x, w[s], n), and each w[s] trained with err[s] in the
// order s = 0, 1, ... (a set that appears twice is trained twice, as by
// separate calls).
inline constexpr int kMaxFusedSets = 4;
void dotProducts(KernelKind kind, const std::int16_t* x, const std::int16_t* const* w, int sets, int n,
                 std::int32_t* out);
void trainSets(KernelKind kind, const std::int16_t* x, std::int16_t* const* w, const int* err, int sets, int n);

// The same fused kernels of one kind, entry s for s sets (1 <= s <=
// kMaxFusedSets, entry 0 empty), for callers that run them on every bit: one
// indirect call in place of the choice by kind and count.
using DotProductsKernel = void (*)(const std::int16_t* x, const std::int16_t* const* w, int n, std::int32_t* out);
using TrainSetsKernel = void (*)(const std::int16_t* x, std::int16_t* const* w, const int* err, int n);
struct FusedKernels {
  DotProductsKernel dotProducts[kMaxFusedSets + 1];
  TrainSetsKernel trainSets[kMaxFusedSets + 1];
};
const FusedKernels& fusedKernels(KernelKind kind);

// The five history inputs of a state are linear in st and hi:
// input j = perSt[j] * st + perHi[j] * hi + constant[j], with factors fixed by
// the state's shape (which bits it has seen, which bit entered it). Lanes 5..7
// are zero, so that eight lanes can be computed at once.
struct alignas(16) HistoryInputForm {
  std::int16_t perSt[8];
  std::int16_t perHi[8];
  std::int16_t constant[8];
};

// in[0..4] = the form's five inputs for st and hi; nothing else is written.
inline void historyInputsScalar(std::int16_t* in, const HistoryInputForm& form, int st, int hi) {
  for (int j = 0; j < 5; ++j) in[j] = static_cast<std::int16_t>(form.perSt[j] * st + form.perHi[j] * hi + form.constant[j]);
}

#if defined(KORVANTH_SSE2)
inline void historyInputsSse2(std::int16_t* in, const HistoryInputForm& form, int st, int hi) {
  const __m128i lanes = _mm_add_epi16(
      _mm_add_epi16(_mm_mullo_epi16(_mm_set1_epi16(static_cast<std::int16_t>(st)),
                                    _mm_load_si128(reinterpret_cast<const __m128i*>(form.perSt))),
                    _mm_mullo_epi16(_mm_set1_epi16(static_cast<std::int16_t>(hi)),
                                    _mm_load_si128(reinterpret_cast<const __m128i*>(form.perHi)))),
      _mm_load_si128(reinterpret_cast<const __m128i*>(form.constant)));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(in), lanes);
  in[4] = static_cast<std::int16_t>(_mm_extract_epi16(lanes, 4));
}
#endif

// The form this build uses on the per-bit path (chosen at compile time, as
// it runs for every context on every bit).
KORVANTH_ALWAYS_INLINE void historyInputs(std::int16_t* in, const HistoryInputForm& form, int st, int hi) {
#if defined(KORVANTH_SSE2)
  historyInputsSse2(in, form, st, hi);
#else
  historyInputsScalar(in, form, st, hi);
#endif
}

}  // namespace korvanth::kernels
