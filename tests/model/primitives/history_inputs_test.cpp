// The history inputs are computed as eight 16-bit lanes at once; they must
// equal the five inputs as defined, for every state and probability. The run
// inputs of a model's contexts, and the teaching of its state maps' entries,
// are computed eight lanes at a time as well.
#include <gtest/gtest.h>

#include "model/primitives/context_components.h"
#include "model/primitives/context_kernels.h"

namespace korvanth {
namespace {

// The definition, one input at a time, with the branches spelt out.
void definedInputs(int state, int p, int out[5]) {
  const int st = logit(p >> 4) >> 2;
  const int hi = p >> 8;
  const bool noOnes = kHistoryStates[state].oneCount == 0;
  const bool noZeros = kHistoryStates[state].zeroCount == 0;
  const int entered = kLastBitClass[state];
  out[0] = st;
  out[1] = 2 * hi - 255;
  out[2] = (noOnes ? st : 0) - (noZeros ? st : 0);
  out[3] = (noOnes ? 255 - hi : 0) - (noZeros ? hi : 0);
  out[4] = (entered == 1 ? hi : 0) - (entered == 2 ? 255 - hi : 0);
}

TEST(HistoryInputKernel, MatchesTheDefinitionForEveryStateAndProbability) {
  TableMemory memory;
  WeightMixer mixer(memory, 8, 1, 1);
  for (int state = 0; state < 256; ++state) {
    // Every 12-bit probability, each with a different low nibble.
    for (int p12 = 0; p12 < 4096; ++p12) {
      const int p = (p12 << 4) | (p12 & 15);
      mixer.update(0);
      addHistoryInputs(mixer, state, p);
      int expected[5];
      definedInputs(state, p, expected);
      for (int i = 0; i < 5; ++i) {
        ASSERT_EQ(mixer.input(i), expected[i]) << "state " << state << " p " << p << " input " << i + 1;
      }
    }
  }
}

// The vector form against its scalar twin, for every form and a grid of st
// and hi beyond the ranges the components give (the arithmetic wraps alike).
TEST(HistoryInputKernel, VectorFormMatchesItsScalarTwin) {
#if defined(KORVANTH_SSE2)
  for (const kernels::HistoryInputForm& form : kHistoryInputForms) {
    for (int st = -600; st <= 600; st += 7) {
      for (int hi = -300; hi <= 300; hi += 3) {
        alignas(16) std::int16_t scalar[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        alignas(16) std::int16_t vector[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        kernels::historyInputsScalar(scalar, form, st, hi);
        kernels::historyInputsSse2(vector, form, st, hi);
        for (int i = 0; i < 8; ++i) ASSERT_EQ(vector[i], scalar[i]) << "st " << st << " hi " << hi << " lane " << i;
      }
    }
  }
#else
  GTEST_SKIP() << "no vector form in this build";
#endif
}

TEST(HistoryInputKernel, WritesOnlyItsFiveInputs) {
  TableMemory memory;
  WeightMixer mixer(memory, 16, 1, 1);
  mixer.update(0);
  for (int i = 0; i < 16; ++i) mixer.add(1000 + i);
  mixer.update(0);
  mixer.add(7);
  addHistoryInputs(mixer, 0, 32768);
  EXPECT_EQ(mixer.inputCount(), 6);
  EXPECT_EQ(mixer.input(0), 7);
  for (int i = 6; i < 16; ++i) EXPECT_EQ(mixer.input(i), 1000 + i) << i;
}

// The whole-store form of the component steps against the definition, for
// every state and probability: the five inputs, then three zeros.
TEST(HistoryInputKernel, WideFormMatchesTheDefinitionForEveryStateAndProbability) {
  for (int state = 0; state < 256; ++state) {
    for (int p12 = 0; p12 < 4096; ++p12) {
      const int p = (p12 << 4) | (p12 & 15);
      std::int16_t wide[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
      writeHistoryInputsWide(wide, state, p);
      int expected[5];
      definedInputs(state, p, expected);
      for (int i = 0; i < 5; ++i) ASSERT_EQ(wide[i], expected[i]) << "state " << state << " p " << p << " input " << i + 1;
      for (int i = 5; i < 8; ++i) ASSERT_EQ(wide[i], 0) << "state " << state << " p " << p << " lane " << i;
      ASSERT_EQ(wide[8], 9);
    }
  }
}

// The pair form's vector kernels (with and without the next input) against
// their scalar twins and the plain linear form, for every form and a grid of
// st and hi beyond the ranges the components give; where a linear part leaves
// 16 bits the twins still agree.
TEST(HistoryInputKernel, WideVectorFormMatchesItsScalarTwin) {
  for (const kernels::HistoryInputForm& form : kHistoryInputForms) {
    const kernels::HistoryInputPairs pairs = kernels::pairsOf(form);
    for (int st = -9000; st <= 9000; st += 37) {
      for (int hi = -9000; hi <= 9000; hi += 41) {
        std::int16_t wide[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
        kernels::historyInputsWideScalar(wide, pairs, kernels::packStHi(st, hi));
        if (st >= -8191 && st <= 8191 && hi >= -8191 && hi <= 8191) {
          alignas(16) std::int16_t narrow[8];
          kernels::historyInputsScalar(narrow, form, st, hi);
          for (int i = 0; i < 5; ++i) ASSERT_EQ(wide[i], narrow[i]) << "st " << st << " hi " << hi << " lane " << i;
          for (int i = 5; i < 8; ++i) ASSERT_EQ(wide[i], 0) << "st " << st << " hi " << hi << " lane " << i;
        }
        ASSERT_EQ(wide[8], 9);
        // The form that also writes the next input: lane 5 is that input, the rest as above.
        const auto next = static_cast<std::int16_t>(st * 7 - hi);
        std::int16_t then[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
        kernels::historyInputsWideThenScalar(then, pairs, kernels::packStHi(st, hi), next);
        for (int i = 0; i < 9; ++i) ASSERT_EQ(then[i], i == 5 ? next : wide[i]) << "st " << st << " hi " << hi << " lane " << i;
#if defined(KORVANTH_SSE2)
        std::int16_t vector[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
        kernels::historyInputsWideSse2(vector, pairs, kernels::packStHi(st, hi));
        for (int i = 0; i < 9; ++i) ASSERT_EQ(vector[i], wide[i]) << "st " << st << " hi " << hi << " lane " << i;
        std::int16_t vectorThen[9] = {9, 9, 9, 9, 9, 9, 9, 9, 9};
        kernels::historyInputsWideThenSse2(vectorThen, pairs, kernels::packStHi(st, hi), next);
        for (int i = 0; i < 9; ++i) {
          ASSERT_EQ(vectorThen[i], then[i]) << "st " << st << " hi " << hi << " lane " << i;
        }
#endif
      }
    }
  }
}

// Every run code and bit position, with partial bytes that agree and that
// do not, and strengths up to the largest a run gives and beyond.
TEST(RunInputKernel, VectorFormMatchesItsScalarTwin) {
#if defined(KORVANTH_SSE2)
  const int strengths[] = {0, 8, 2040, 32767, -32768};
  for (int shift = 0; shift < 8; ++shift) {
    for (int partialByte = 0; partialByte < 512; ++partialByte) {
      for (int base = 256; base < 512; base += 16) {
        alignas(16) std::int16_t code[16], strength[16], scalar[16], vector[16];
        for (int k = 0; k < 16; ++k) {
          code[k] = static_cast<std::int16_t>(base + k);
          strength[k] = static_cast<std::int16_t>(strengths[(base / 16 + k) % 5]);
        }
        kernels::runInputsScalar(scalar, code, strength, 16, shift, partialByte);
        kernels::runInputsSse2(vector, code, strength, 16, shift, partialByte);
        for (int k = 0; k < 16; ++k) {
          ASSERT_EQ(vector[k], scalar[k]) << "shift " << shift << " partial " << partialByte << " code " << code[k];
        }
      }
    }
  }
#else
  GTEST_SKIP() << "no vector form in this build";
#endif
}

// Every 16-bit entry, taught with either bit: the scalar form as a state map
// teaches its selected entry, and the vector form the same.
TEST(TeachEntriesKernel, BothFormsTeachAsAStateMapDoes) {
  TableMemory memory;
  StateProbabilityMap map(memory);
  for (int bit = 0; bit < 2; ++bit) {
    for (int first = 0; first < 65536; first += 16) {
      alignas(16) std::uint16_t scalar[16], vector[16];
      for (int k = 0; k < 16; ++k) scalar[k] = vector[k] = static_cast<std::uint16_t>(first + k);
      kernels::teachEntriesScalar(scalar, 16, bit);
#if defined(KORVANTH_SSE2)
      kernels::teachEntriesSse2(vector, 16, bit);
#else
      kernels::teachEntriesScalar(vector, 16, bit);
#endif
      for (int k = 0; k < 16; ++k) {
        // The map's own step: teach the entry it selected (state 0's, set to
        // the value) with the bit.
        *map.entries() = static_cast<std::uint16_t>(first + k);
        map.stepFull(0, bit);
        ASSERT_EQ(scalar[k], map.entry(0)) << "p " << first + k << " bit " << bit;
        ASSERT_EQ(vector[k], scalar[k]) << "p " << first + k << " bit " << bit;
      }
    }
  }
}

}  // namespace
}  // namespace korvanth
