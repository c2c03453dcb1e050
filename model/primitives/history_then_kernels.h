// The history inputs of a state and the input that follows them, in one
// 8-lane store: a model whose contexts each add a run input and then five
// history inputs writes the next context's run input with this context's
// history inputs, instead of loading and storing it on its own. The scalar
// form defines the result; the SSE2 form (every x86-64) must match it bit for
// bit.
#pragma once

#include <cstdint>

#include "model/primitives/context_kernels.h"
#include "model/primitives/platform.h"

#if defined(KORVANTH_SSE2)
#include <emmintrin.h>
#endif

namespace korvanth::kernels {

// in[0..4] = the five history inputs of historyInputsWideScalar, in[5] =
// next, in[6..7] = 0.
inline void historyInputsThenScalar(std::int16_t* in, const HistoryInputPairs& form, std::int32_t stHi,
                                    std::int16_t next) {
  historyInputsWideScalar(in, form, stHi);
  in[5] = next;
}

#if defined(KORVANTH_SSE2)
// The eight lanes historyInputsWideSse2 stores.
inline __m128i historyInputLanesSse2(const HistoryInputPairs& form, std::int32_t stHi) {
  const __m128i x = _mm_shuffle_epi32(_mm_cvtsi32_si128(stHi), 0);
  const __m128i low = _mm_madd_epi16(x, _mm_load_si128(reinterpret_cast<const __m128i*>(form.low)));
  const __m128i high = _mm_madd_epi16(x, _mm_load_si128(reinterpret_cast<const __m128i*>(form.high)));
  return _mm_add_epi16(_mm_packs_epi32(low, high), _mm_load_si128(reinterpret_cast<const __m128i*>(form.constant)));
}

inline void historyInputsThenSse2(std::int16_t* in, const HistoryInputPairs& form, std::int32_t stHi,
                                  std::int16_t next) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(in), _mm_insert_epi16(historyInputLanesSse2(form, stHi), next, 5));
}
#endif

// The form this build uses on the per-bit path.
KORVANTH_ALWAYS_INLINE void historyInputsThen(std::int16_t* in, const HistoryInputPairs& form, std::int32_t stHi,
                                              std::int16_t next) {
#if defined(KORVANTH_SSE2)
  historyInputsThenSse2(in, form, stHi, next);
#else
  historyInputsThenScalar(in, form, stHi, next);
#endif
}

}  // namespace korvanth::kernels
