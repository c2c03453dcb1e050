#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "model/bitmap_row_model.h"
#include "model_harness.h"

namespace korvanth {
namespace {

constexpr std::int64_t kRowPixels = 8 * BitmapRowModel::kRowBytes;

// Pixel `index` of the bit stream, most significant bit first; 0 before the start.
int pixel(const std::vector<std::uint8_t>& data, std::int64_t index) {
  if (index < 0) return 0;
  return (data[static_cast<std::size_t>(index / 8)] >> (7 - index % 8)) & 1;
}

// Read as pixels: while pixel L is predicted, bit j of register 0 is pixel
// L - 1 - j, and bit j of register k is the pixel 8 - j places right of L,
// k rows up. Checked at every bit, so at every bit position 0..7.
TEST(BitmapRowModel, RegistersHoldTheRowsAboveEightPixelsAhead) {
  std::mt19937 rng(3);
  std::vector<std::uint8_t> data(4 * BitmapRowModel::kRowBytes + 40);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());

  testing::ModelHarness harness;
  BitmapRowModel model(harness.state());
  std::int64_t mismatches = 0;
  for (std::int64_t coded = 1; coded < static_cast<std::int64_t>(8 * data.size()); ++coded) {
    harness.codeBit(model, pixel(data, coded - 1));
    const std::int64_t next = coded;  // the pixel now predicted
    for (int j = 0; j < 32; ++j) {
      mismatches += static_cast<int>((model.rowBits(0) >> j) & 1) != pixel(data, next - 1 - j);
      for (int k = 1; k < BitmapRowModel::kRegisters; ++k) {
        mismatches += static_cast<int>((model.rowBits(k) >> j) & 1) != pixel(data, next - k * kRowPixels + 8 - j);
      }
    }
    ASSERT_EQ(mismatches, 0) << "at pixel " << next << ", bit position " << next % 8;
  }
}

// The model is not run on every bit (a long match skips it, and may end
// inside a byte, or past a byte's first bit). After each skip the pixels it
// takes from the rows above must be those of the byte now coded.
TEST(BitmapRowModel, RowsAboveFollowTheBytesSkipped) {
  std::mt19937 rng(5);
  std::vector<std::uint8_t> data(6 * BitmapRowModel::kRowBytes);
  for (auto& b : data) b = static_cast<std::uint8_t>(rng());

  testing::ModelHarness harness;
  BitmapRowModel model(harness.state());
  std::int64_t coded = 0;
  const auto total = static_cast<std::int64_t>(8 * data.size());
  while (coded + 60 < total) {
    // Skips of 1..40 bits, then 1..20 bits coded with the model.
    for (auto skip = static_cast<std::int64_t>(rng() % 40 + 1); skip > 0; --skip) {
      harness.advance(pixel(data, coded++));
    }
    for (auto run = static_cast<std::int64_t>(rng() % 20 + 1); run > 0; --run) {
      harness.codeBit(model, pixel(data, coded++));
      for (int k = 1; k < BitmapRowModel::kRegisters; ++k) {
        ASSERT_EQ(static_cast<int>(model.rowBits(k) & 1), pixel(data, coded - k * kRowPixels + 8))
            << "register " << k << " at pixel " << coded;
      }
    }
  }
}

TEST(BitmapRowModel, ContextsSeeThePixelDirectlyAbove) {
  // One lit pixel. Context 1 sees it from one row below as the middle (bit 4)
  // of its five pixels of the row above, from two and three rows below as
  // "straight above" in those rows (bits 6 and 7).
  const std::int64_t lit = 100;
  std::vector<std::uint8_t> data(5 * BitmapRowModel::kRowBytes);
  data[lit / 8] = static_cast<std::uint8_t>(0x80 >> (lit % 8));

  testing::ModelHarness harness;
  BitmapRowModel model(harness.state());
  const std::uint32_t expected[] = {0x10, 0x40, 0x80};
  for (std::int64_t coded = 1; coded <= 3 * kRowPixels + lit; ++coded) {
    harness.codeBit(model, pixel(data, coded - 1));
    for (int k = 1; k <= 3; ++k) {
      if (coded == k * kRowPixels + lit) {
        EXPECT_EQ(model.pixelContext(1), 256 + expected[k - 1]) << "row " << k << " below";
        if (k == 1) {
          EXPECT_EQ(model.pixelContext(0), 0x10u);  // the middle of the three above
        }
      }
    }
  }
}

}  // namespace
}  // namespace korvanth
