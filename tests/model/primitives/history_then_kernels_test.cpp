// The history inputs stored together with the input after them: the five
// inputs of the plain wide form, the next input in the lane after them, zeros
// in the two lanes past it, nothing written beyond; the vector form the same
// as the scalar one.
#include <gtest/gtest.h>

#include <cstdint>

#include "model/primitives/context_components.h"
#include "model/primitives/history_then_kernels.h"

namespace korvanth {
namespace {

TEST(HistoryThenKernel, FiveInputsThenTheNextThenZerosInBothForms) {
  const std::int16_t nexts[] = {0, 1, -1, 2040, -2040, 32767, -32768};
  for (const kernels::HistoryInputForm& form : kHistoryInputForms) {
    const kernels::HistoryInputPairs pairs = kernels::pairsOf(form);
    for (int st = -9000; st <= 9000; st += 173) {
      for (int hi = -9000; hi <= 9000; hi += 191) {
        const std::int32_t stHi = kernels::packStHi(st, hi);
        std::int16_t wide[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
        kernels::historyInputsWideScalar(wide, pairs, stHi);
        for (std::int16_t next : nexts) {
          std::int16_t scalar[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
          kernels::historyInputsThenScalar(scalar, pairs, stHi, next);
          for (int i = 0; i < 5; ++i) ASSERT_EQ(scalar[i], wide[i]) << "st " << st << " hi " << hi << " lane " << i;
          ASSERT_EQ(scalar[5], next);
          ASSERT_EQ(scalar[6], 0);
          ASSERT_EQ(scalar[7], 0);
          ASSERT_EQ(scalar[8], 9);
#if defined(KORVANTH_SSE2)
          std::int16_t vector[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
          kernels::historyInputsThenSse2(vector, pairs, stHi, next);
          for (int i = 0; i < 9; ++i) {
            ASSERT_EQ(vector[i], scalar[i]) << "st " << st << " hi " << hi << " next " << next << " lane " << i;
          }
#endif
        }
      }
    }
  }
}

}  // namespace
}  // namespace korvanth
