// The shared context hash, and the written-out two- and three-byte forms that
// the refinement chain's contexts are defined with.
#include <gtest/gtest.h>

#include <cstdint>

#include "model/primitives/context_hash.h"

namespace korvanth {
namespace {

TEST(ContextHash, FullFormulaValues) {
  EXPECT_EQ(contextHash(1, 2, 3, 4, 5), 0x49CD3EC4u);
  EXPECT_EQ(contextHash(0), 0xE4F8344Eu);  // four absent values still count
  EXPECT_EQ(contextHash(0xFFFFFFFF, 0x80000000, 7), 0x55F66C87u);
}

TEST(ContextHash, WrittenOutTwoAndThreeByteForms) {
  for (std::uint32_t c1 = 0; c1 < 256; ++c1) {
    for (std::uint32_t c2 = 0; c2 < 256; ++c2) {
      std::uint32_t h = c1 * 200002979u + c2 * 30005491u - 230011545u;
      h ^= h >> 9;
      h ^= (c1 >> 2) ^ (c2 >> 3) ^ 0x0BFFFFFFu;
      ASSERT_EQ(contextHash(c1, c2), h) << c1 << "," << c2;
      for (std::uint32_t c3 : {0u, 1u, 15u, 16u, 127u, 128u, 255u}) {
        std::uint32_t g = c1 * 200002979u + c2 * 30005491u + c3 * 50004239u - 180007306u;
        g ^= g >> 9;
        g ^= (c1 >> 2) ^ (c2 >> 3) ^ (c3 >> 4) ^ 0x04000000u;
        ASSERT_EQ(contextHash(c1, c2, c3), g) << c1 << "," << c2 << "," << c3;
      }
    }
  }
}

}  // namespace
}  // namespace korvanth
