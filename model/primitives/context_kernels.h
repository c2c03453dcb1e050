// Kernels of the context steps: the run inputs of all run contexts of a model
// at once, the teaching of its state maps' selected entries at once, and the
// history inputs of a state as one whole 8-lane store. The scalar forms
// define the results; the SSE2 forms (every x86-64) must match them bit for
// bit.
#pragma once

#include <cstdint>

#include "model/primitives/mixer_kernels.h"
#include "model/primitives/platform.h"

#if defined(KORVANTH_SSE2)
#include <emmintrin.h>
#endif

namespace korvanth::kernels {

// The run inputs of n run contexts, n a multiple of 8. code[k] is context k's
// run byte behind a leading 1 (256..511), strength[k] its input's size
// (0..2040). With `shift` = 7 - bit position, expected = code >> shift holds
// the run's bits up to the coming one; the input is +strength when the coming
// bit is 1, -strength when it is 0, as long as the bits before it agree with
// `partialByte`, and 0 otherwise.
inline void runInputsScalar(std::int16_t* out, const std::int16_t* code, const std::int16_t* strength, int n, int shift,
                            int partialByte) {
  for (int k = 0; k < n; ++k) {
    const int expected = code[k] >> shift;
    const int value = (expected & 1) ? strength[k] : -strength[k];
    out[k] = static_cast<std::int16_t>((expected >> 1) == partialByte ? value : 0);
  }
}

#if defined(KORVANTH_SSE2)
inline void runInputsSse2(std::int16_t* out, const std::int16_t* code, const std::int16_t* strength, int n, int shift,
                          int partialByte) {
  const __m128i count = _mm_cvtsi32_si128(shift);
  const __m128i partial = _mm_set1_epi16(static_cast<std::int16_t>(partialByte));
  const __m128i zero = _mm_setzero_si128();
  for (int k = 0; k < n; k += 8) {
    const __m128i expected = _mm_srl_epi16(_mm_load_si128(reinterpret_cast<const __m128i*>(code + k)), count);
    const __m128i s = _mm_load_si128(reinterpret_cast<const __m128i*>(strength + k));
    // All ones where the coming bit is 0: there the input is -strength.
    const __m128i zeroBit = _mm_cmpeq_epi16(_mm_slli_epi16(expected, 15), zero);
    const __m128i value = _mm_sub_epi16(_mm_xor_si128(s, zeroBit), zeroBit);
    const __m128i agrees = _mm_cmpeq_epi16(_mm_srli_epi16(expected, 1), partial);
    _mm_store_si128(reinterpret_cast<__m128i*>(out + k), _mm_and_si128(value, agrees));
  }
}
#endif

// The teaching step of n state maps' selected entries at once, n a multiple
// of 8: each entry p moves toward the bit as StateProbabilityMap teaches it,
// p += ((bit << 16) + 128 - p) >> 8. In 16 bits that is
// p - ((p + 127) >> 8) + 256 * bit, which stays within 0..65535.
inline void teachEntriesScalar(std::uint16_t* entries, int n, int bit) {
  const int target = (bit << 16) + 128;
  for (int k = 0; k < n; ++k) {
    int p = entries[k];
    p += (target - p) >> 8;
    entries[k] = static_cast<std::uint16_t>(p);
  }
}

#if defined(KORVANTH_SSE2)
inline void teachEntriesSse2(std::uint16_t* entries, int n, int bit) {
  // The average (p + 126 + 1) >> 1 forms (p + 127) >> 1 without overflow.
  const __m128i bias = _mm_set1_epi16(126);
  const __m128i toward = _mm_set1_epi16(static_cast<std::int16_t>(256 * bit));
  for (int k = 0; k < n; k += 8) {
    const __m128i p = _mm_load_si128(reinterpret_cast<const __m128i*>(entries + k));
    const __m128i step = _mm_srli_epi16(_mm_avg_epu16(p, bias), 7);
    _mm_store_si128(reinterpret_cast<__m128i*>(entries + k), _mm_add_epi16(_mm_sub_epi16(p, step), toward));
  }
}
#endif

// The history inputs' linear form (HistoryInputForm) with the two factors of
// each input side by side: low holds inputs 0..3 as (perSt, perHi) pairs,
// high input 4 and three zero pairs. One multiply-add of the pairs (st, hi)
// then gives each input's linear part.
struct alignas(16) HistoryInputPairs {
  std::int16_t low[8];
  std::int16_t high[8];
  std::int16_t constant[8];
};

constexpr HistoryInputPairs pairsOf(const HistoryInputForm& form) {
  HistoryInputPairs pairs{};
  for (int j = 0; j < 4; ++j) {
    pairs.low[2 * j] = form.perSt[j];
    pairs.low[2 * j + 1] = form.perHi[j];
    pairs.high[2 * j] = form.perSt[4 + j];
    pairs.high[2 * j + 1] = form.perHi[4 + j];
  }
  for (int j = 0; j < 8; ++j) pairs.constant[j] = form.constant[j];
  return pairs;
}

// st and hi packed as the multiply-add reads them: st in the low 16 bits.
constexpr std::int32_t packStHi(int st, int hi) {
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(st) & 0xFFFF) | (static_cast<std::uint32_t>(hi) << 16));
}

// in[0..7] = the form's five history inputs, then three zeros: one whole
// store, for steps whose next inputs are written after it and so may be
// overwritten with zeros first. Each linear part is taken to 16 bits with
// saturation, then the constant added with wrap-around (as packed
// multiply-add, pack and add do); for |st| and |hi| up to 8191 no linear part
// saturates and the inputs are those of historyInputsScalar.
inline void historyInputsWideScalar(std::int16_t* in, const HistoryInputPairs& form, std::int32_t stHi) {
  const int st = static_cast<std::int16_t>(stHi & 0xFFFF);
  const int hi = static_cast<std::int16_t>(stHi >> 16);
  for (int j = 0; j < 8; ++j) {
    const std::int16_t* pair = j < 4 ? form.low + 2 * j : form.high + 2 * (j - 4);
    const std::int16_t linear = saturate16(pair[0] * st + pair[1] * hi);
    in[j] = static_cast<std::int16_t>(linear + form.constant[j]);
  }
}

#if defined(KORVANTH_SSE2)
// The eight lanes historyInputsWideScalar writes.
KORVANTH_ALWAYS_INLINE __m128i historyLanesSse2(const HistoryInputPairs& form, std::int32_t stHi) {
  const __m128i x = _mm_shuffle_epi32(_mm_cvtsi32_si128(stHi), 0);
  const __m128i low = _mm_madd_epi16(x, _mm_load_si128(reinterpret_cast<const __m128i*>(form.low)));
  const __m128i high = _mm_madd_epi16(x, _mm_load_si128(reinterpret_cast<const __m128i*>(form.high)));
  return _mm_add_epi16(_mm_packs_epi32(low, high), _mm_load_si128(reinterpret_cast<const __m128i*>(form.constant)));
}

inline void historyInputsWideSse2(std::int16_t* in, const HistoryInputPairs& form, std::int32_t stHi) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(in), historyLanesSse2(form, stHi));
}
#endif

// The same with `next` in lane 5 in place of its zero: for a step whose input
// right after the five is already known (a run input), which the store then
// writes too.
inline void historyInputsWideThenScalar(std::int16_t* in, const HistoryInputPairs& form, std::int32_t stHi,
                                        std::int16_t next) {
  historyInputsWideScalar(in, form, stHi);
  in[5] = next;
}

#if defined(KORVANTH_SSE2)
inline void historyInputsWideThenSse2(std::int16_t* in, const HistoryInputPairs& form, std::int32_t stHi,
                                      std::int16_t next) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(in), _mm_insert_epi16(historyLanesSse2(form, stHi), next, 5));
}
#endif

KORVANTH_ALWAYS_INLINE void historyInputsWide(std::int16_t* in, const HistoryInputPairs& form, std::int32_t stHi) {
#if defined(KORVANTH_SSE2)
  historyInputsWideSse2(in, form, stHi);
#else
  historyInputsWideScalar(in, form, stHi);
#endif
}

KORVANTH_ALWAYS_INLINE void historyInputsWideThen(std::int16_t* in, const HistoryInputPairs& form, std::int32_t stHi,
                                                  std::int16_t next) {
#if defined(KORVANTH_SSE2)
  historyInputsWideThenSse2(in, form, stHi, next);
#else
  historyInputsWideThenScalar(in, form, stHi, next);
#endif
}

// The forms this build uses on the per-bit path (chosen at compile time, as
// they run on every bit).
KORVANTH_ALWAYS_INLINE void teachEntries(std::uint16_t* entries, int n, int bit) {
#if defined(KORVANTH_SSE2)
  teachEntriesSse2(entries, n, bit);
#else
  teachEntriesScalar(entries, n, bit);
#endif
}

KORVANTH_ALWAYS_INLINE void runInputs(std::int16_t* out, const std::int16_t* code, const std::int16_t* strength, int n,
                                      int shift, int partialByte) {
#if defined(KORVANTH_SSE2)
  runInputsSse2(out, code, strength, n, shift, partialByte);
#else
  runInputsScalar(out, code, strength, n, shift, partialByte);
#endif
}

}  // namespace korvanth::kernels
