// The vector kernels must give exactly the scalar results, extremes included.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "model/primitives/mixer_kernels.h"

namespace korvanth::kernels {
namespace {

struct AlignedBuffer {
  explicit AlignedBuffer(int n) : storage(static_cast<std::size_t>(n) + 64) {}
  std::int16_t* data() {
    auto address = reinterpret_cast<std::uintptr_t>(storage.data());
    return reinterpret_cast<std::int16_t*>((address + 63) & ~std::uintptr_t{63});
  }
  std::vector<std::int16_t> storage;
};

// Values drawn mostly from the extremes, where saturation and wrap-around live.
std::int16_t drawValue(std::mt19937& rng) {
  static constexpr std::int16_t kEdges[] = {-32768, -32767, -16385, -1, 0, 1, 16384, 32766, 32767};
  if (rng() % 3 == 0) return kEdges[rng() % std::size(kEdges)];
  return static_cast<std::int16_t>(rng());
}

// One run of each test per kernel kind; a kind this processor lacks is
// reported as skipped.
class KernelKindTest : public ::testing::TestWithParam<KernelKind> {
 protected:
  void SetUp() override {
    if (!kernelKindSupported(GetParam())) GTEST_SKIP() << "this processor lacks the kernel kind";
  }
};

std::string kindName(const ::testing::TestParamInfo<KernelKind>& info) {
  static constexpr const char* kNames[] = {"Scalar", "Sse2", "Avx2", "Avx512"};
  return kNames[static_cast<int>(info.param)];
}

// Also checks that training writes nothing past the n weights (the vector
// forms handle a last part shorter than their width).
TEST_P(KernelKindTest, MatchesScalar) {
  const KernelKind kind = GetParam();
  constexpr std::int16_t kGuard = 0x5A5A;
  std::mt19937 rng(7);
  for (int n : {8, 16, 24, 32, 40, 56, 264, 512}) {
    for (int round = 0; round < 200; ++round) {
      AlignedBuffer x(n), w(n), wVector(n);
      for (int i = 0; i < n; ++i) {
        x.data()[i] = drawValue(rng);
        w.data()[i] = wVector.data()[i] = drawValue(rng);
      }
      for (int i = n; i < n + 24; ++i) x.data()[i] = wVector.data()[i] = kGuard;
      ASSERT_EQ(dotProduct(kind, x.data(), w.data(), n), dotProductScalar(x.data(), w.data(), n)) << "n " << n;
      const int err = static_cast<int>(rng() % 57331) - 28665;
      trainScalar(x.data(), w.data(), n, err);
      train(kind, x.data(), wVector.data(), n, err);
      for (int i = 0; i < n; ++i) ASSERT_EQ(wVector.data()[i], w.data()[i]) << "n " << n << " i " << i;
      for (int i = n; i < n + 24; ++i) ASSERT_EQ(wVector.data()[i], kGuard) << "n " << n << " i " << i;
    }
  }
}

// The fused forms over several sets give what one call per set gives, also
// when a set is chosen twice (it is then trained twice, in order).
TEST_P(KernelKindTest, FusedSetsMatchOneCallPerSet) {
  const KernelKind kind = GetParam();
  std::mt19937 rng(11);
  constexpr int kSets = 5;  // one more than the fused forms take at once
  for (int n : {8, 24, 40, 264, 512}) {
    for (int count = 1; count <= kMaxFusedSets; ++count) {
      for (int round = 0; round < 20; ++round) {
        AlignedBuffer x(n), expected(n * kSets), fused(n * kSets);
        for (int i = 0; i < n; ++i) x.data()[i] = drawValue(rng);
        for (int i = 0; i < n * kSets; ++i) expected.data()[i] = fused.data()[i] = drawValue(rng);
        std::int16_t* expectedSets[kMaxFusedSets];
        std::int16_t* fusedSets[kMaxFusedSets];
        int errors[kMaxFusedSets];
        for (int s = 0; s < count; ++s) {
          const int set = round % 4 == 0 ? 0 : static_cast<int>(rng() % kSets);  // every fourth round: one set repeated
          expectedSets[s] = expected.data() + set * n;
          fusedSets[s] = fused.data() + set * n;
          errors[s] = static_cast<int>(rng() % 57331) - 28665;
        }
        std::int32_t dots[kMaxFusedSets];
        dotProducts(kind, x.data(), fusedSets, count, n, dots);
        for (int s = 0; s < count; ++s) {
          ASSERT_EQ(dots[s], dotProductScalar(x.data(), expectedSets[s], n)) << "n " << n << " set " << s;
        }
        trainSets(kind, x.data(), fusedSets, errors, count, n);
        for (int s = 0; s < count; ++s) trainScalar(x.data(), expectedSets[s], n, errors[s]);
        for (int i = 0; i < n * kSets; ++i) ASSERT_EQ(fused.data()[i], expected.data()[i]) << "n " << n << " i " << i;
      }
    }
  }
}

TEST_P(KernelKindTest, PairsAreShiftedBeforeTheyAreAdded) {
  AlignedBuffer x(8), w(8);
  for (int i = 0; i < 8; ++i) {
    x.data()[i] = 1;
    w.data()[i] = 100;
  }
  EXPECT_EQ(dotProduct(GetParam(), x.data(), w.data(), 8), 0);
}

INSTANTIATE_TEST_SUITE_P(MixerKernels, KernelKindTest,
                         ::testing::Values(KernelKind::kScalar, KernelKind::kSse2, KernelKind::kAvx2, KernelKind::kAvx512),
                         kindName);

// The inlined eight-input forms of the second layer.
TEST(MixerKernels, EightInputFormsMatchScalar) {
  std::mt19937 rng(13);
  for (int round = 0; round < 2000; ++round) {
    AlignedBuffer x(8), w(8), wScalar(8);
    for (int i = 0; i < 8; ++i) {
      x.data()[i] = drawValue(rng);
      w.data()[i] = wScalar.data()[i] = drawValue(rng);
    }
    const std::int32_t expected = dotProductScalar(x.data(), w.data(), 8);
    ASSERT_EQ(dotProduct8(x.data(), w.data()), expected);
    // The same inputs packed in two words, lane 0 lowest.
    std::uint64_t low = 0;
    std::uint64_t high = 0;
    for (int i = 0; i < 4; ++i) {
      low |= std::uint64_t{static_cast<std::uint16_t>(x.data()[i])} << (16 * i);
      high |= std::uint64_t{static_cast<std::uint16_t>(x.data()[i + 4])} << (16 * i);
    }
    ASSERT_EQ(dotProduct8(low, high, w.data()), expected);
    ASSERT_EQ(dotProduct8Scalar(low, high, w.data()), expected);
    const int err = static_cast<int>(rng() % 57331) - 28665;
    train8(x.data(), w.data(), err);
    trainScalar(x.data(), wScalar.data(), 8, err);
    for (int i = 0; i < 8; ++i) ASSERT_EQ(w.data()[i], wScalar.data()[i]) << "i " << i;
  }
}

// The first layer's output indices: the sums' extremes (where a pack to 16
// bits saturates), the limits and their neighbours, and random sums.
TEST(MixerKernels, ClampedIndicesMatchScalar) {
  const std::int32_t edges[] = {INT32_MIN, INT32_MAX, -(2049 << 5) - 1, -(2048 << 5), -(2048 << 5) + 31, -1, 0, 31,
                                32, 2047 << 5, (2048 << 5) + 31, 2049 << 5, 1 << 20, -(1 << 20), 32767 << 5,
                                (32768 << 5) + 5};
  std::mt19937 rng(21);
  for (int round = 0; round < 4000; ++round) {
    std::int32_t sums[4];
    for (std::int32_t& sum : sums) {
      sum = round < 1000 ? edges[rng() % std::size(edges)] : static_cast<std::int32_t>(rng() % 200001) - 100000;
    }
    const std::uint64_t expected = clampedIndicesScalar<5, 2048>(sums);
    const std::uint64_t vector = clampedIndices<5, 2048>(sums);
    ASSERT_EQ(vector, expected) << "round " << round;
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(static_cast<int>((expected >> (16 * i)) & 0xFFFF), std::clamp(sums[i] >> 5, -2048, 2048) + 2048);
    }
  }
}

// The fastest kind is one this processor runs, and AVX-512 is chosen where it is there.
TEST(MixerKernels, BestKindIsSupported) {
  EXPECT_TRUE(kernelKindSupported(bestKernelKind()));
  if (kernelKindSupported(KernelKind::kAvx512)) {
    EXPECT_EQ(bestKernelKind(), KernelKind::kAvx512);
  }
}

TEST(MixerKernels, PairSumWrapsLikePackedMultiplyAdd) {
  AlignedBuffer x(8), w(8);
  for (int i = 0; i < 8; ++i) x.data()[i] = w.data()[i] = i < 2 ? -32768 : 0;
  // 2^30 + 2^30 wraps to -2^31, shifted to -2^23.
  EXPECT_EQ(dotProductScalar(x.data(), w.data(), 8), -(1 << 23));
}

}  // namespace
}  // namespace korvanth::kernels
