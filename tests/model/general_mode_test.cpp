// The four general models together: their input counts, their effect on the
// model set's predictions, and a round trip of mixed data through an archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "model/bitmap_row_model.h"
#include "model/mixing_predictor.h"
#include "model/record_model.h"
#include "model/sparse_model.h"
#include "model/word_model.h"
#include "model_harness.h"
#include "tests/support/archive_round_trip.h"

namespace korvanth {
namespace {

using Bytes = std::vector<std::uint8_t>;

template <class Model>
class GeneralModelInputs : public ::testing::Test {};

using GeneralModels = ::testing::Types<BitmapRowModel, WordModel, RecordModel, SparseModel>;
TYPED_TEST_SUITE(GeneralModelInputs, GeneralModels);

TYPED_TEST(GeneralModelInputs, EveryBitAddsTheSameNumberOfInputs) {
  testing::ModelHarness harness;
  TypeParam model(harness.state());
  std::mt19937 rng(11);
  for (int i = 0; i < 8 * 600; ++i) {
    const int bit = i % 97 < 60 ? static_cast<int>(rng() & 1) : 1;  // random bits and long runs of ones
    ASSERT_EQ(harness.codeBit(model, bit), TypeParam::kInputs) << "bit " << i;
  }
}

// Synthetic fixtures, each aimed at one model.
Bytes text() {
  const char* words[] = {"the",   "model", "of",   "a",     "line",  "word",   "and",  "which", "bytes",
                         "Table", "Above", "from", "given", "while", "column", "with", "it",    "record"};
  std::mt19937 rng(1);
  Bytes out;
  int column = 0;
  while (out.size() < 12000) {
    const std::string w = words[rng() % std::size(words)];
    out.insert(out.end(), w.begin(), w.end());
    column += static_cast<int>(w.size()) + 1;
    out.push_back(column > 60 ? '\n' : ' ');
    if (column > 60) column = 0;
  }
  return out;
}

Bytes records() {
  // 20-byte records: a counter, a category, two small measurements, padding.
  std::mt19937 rng(2);
  Bytes out;
  for (std::uint32_t id = 0; out.size() < 12000; ++id) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(id >> shift));
    out.push_back(static_cast<std::uint8_t>('A' + rng() % 4));
    for (int m = 0; m < 2; ++m) {
      const std::uint32_t v = 1000 + rng() % 300;
      out.push_back(static_cast<std::uint8_t>(v >> 8));
      out.push_back(static_cast<std::uint8_t>(v));
    }
    out.insert(out.end(), 11, 0);
  }
  return out;
}

Bytes sparse() {
  // Random bytes, except that every byte follows from the byte seven back:
  // only a context of that one earlier byte can see it.
  std::mt19937 rng(3);
  Bytes out(12000);
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = i < 7 || rng() % 8 == 0 ? static_cast<std::uint8_t>(rng()) : static_cast<std::uint8_t>(out[i - 7] * 5 + 1);
  }
  return out;
}

Bytes bitmap() {
  // A 1-bit image of 216-byte rows: dark discs on white with 2% noise.
  std::mt19937 rng(4);
  const int width = 8 * BitmapRowModel::kRowBytes;
  const int height = 56;
  Bytes out(static_cast<std::size_t>(BitmapRowModel::kRowBytes * height));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const int dx = x % 90 - 45;
      const int dy = y % 40 - 20;
      const bool dark = (dx * dx + dy * dy < 300 + (x / 90) * 40) != (rng() % 50 == 0);
      if (dark) out[static_cast<std::size_t>(y * BitmapRowModel::kRowBytes + x / 8)] |= 0x80 >> (x % 8);
    }
  }
  return out;
}

// Ideal code length in bits of `data` under the model set's predictions.
double codeLength(const Bytes& data, ModelSwitches switches) {
  testing::ModelHarness harness;
  MixingPredictor predictor(harness.state(), switches);
  double bits = 0;
  int p = 2048;
  for (std::uint8_t c : data) {
    for (int i = 7; i >= 0; --i) {
      const int bit = (c >> i) & 1;
      const double p1 = std::clamp(p, 1, 4095) / 4096.0;
      bits -= std::log2(bit ? p1 : 1 - p1);
      harness.advance(bit);
      p = predictor.predict();
    }
  }
  return bits;
}

TEST(GeneralModels, EachModelShortensTheDataItIsFor) {
  struct Case {
    const char* name;
    Bytes data;
    ModelSwitches without;
    double maxRatio;  // code length with the model / without it
  };
  const Case cases[] = {
      {"word", text(), {.word = false}, 0.97},
      {"record", records(), {.record = false}, 0.97},
      {"sparse", sparse(), {.sparse = false}, 0.97},
      {"bitmap row", bitmap(), {.bitmapRow = false}, 0.97},
  };
  for (const Case& c : cases) {
    const double with = codeLength(c.data, ModelSwitches{});
    const double without = codeLength(c.data, c.without);
    EXPECT_LT(with, without * c.maxRatio) << c.name << ": " << with / 8 << " bytes with, " << without / 8 << " without";
  }
}

TEST(GeneralModels, MixedDataRoundTrips) {
  Bytes data;
  for (const Bytes& part : {text(), records(), sparse(), bitmap()}) data.insert(data.end(), part.begin(), part.begin() + 6000);
  const test::RoundTrip run = test::roundTrip(data);
  EXPECT_TRUE(run.exact(data)) << run.packed.result.message() << " / " << run.unpacked.result.message();
  EXPECT_LT(run.packed.archive.size(), data.size() / 2);
}

}  // namespace
}  // namespace korvanth
