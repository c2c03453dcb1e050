// The conversion passes with a given width, checked value by value: where the
// budgets split the file, which rule each position falls under, what is never
// scanned, and the limits of the exception list.
#include <gtest/gtest.h>

#include <string>

#include "code_file.h"
#include "driver/filter/executable_filter_form.h"
#include "driver/filter/executable_filter_passes.h"

namespace korvanth {
namespace {

using test::Bytes;
using test::kCall;

struct Candidate {
  std::int64_t position;
  std::uint32_t operand;
  std::uint32_t stored;  // the operand after conversion
};

struct PassCase {
  std::string name;
  std::int64_t positions;  // L
  int width;
  std::vector<Candidate> candidates;
};

void putOperand(Bytes& file, std::int64_t p, int width, std::uint32_t value) {
  for (int i = 1; i <= width; ++i, value >>= 8) file[32 + p + i] = static_cast<std::uint8_t>(value);
}

class ConversionPasses : public testing::TestWithParam<PassCase> {};

TEST_P(ConversionPasses, StoreTheRuleOfTheirPassAndRestore) {
  const PassCase& c = GetParam();
  Bytes file(static_cast<std::size_t>(c.positions + 36), 0);
  Bytes expected = file;
  for (const Candidate& k : c.candidates) {
    file[32 + k.position] = expected[32 + k.position] = kCall;
    putOperand(file, k.position, c.width, k.operand);
    putOperand(expected, k.position, c.width, k.stored);
  }
  const exe::FilterSettings settings{c.width, true, true};
  Bytes converted = file;
  exe::convertCode(converted, settings);
  EXPECT_EQ(converted, expected);
  exe::ExceptionCursor none;
  exe::restoreCode(converted, settings, none);
  EXPECT_EQ(converted, file);
}

INSTANTIATE_TEST_SUITE_P(
    Filter, ConversionPasses,
    testing::Values(
        // L = 40000: the ranged pass covers positions 0 .. 25535.
        PassCase{"RangedInside", 40000, 2, {{100, 500, 600}}},
        PassCase{"RangedOutside", 40000, 2, {{100, 39950, 65486}}},
        PassCase{"LastRangedPositionLeaves", 40000, 2, {{25535, 40000, 40000}}},
        PassCase{"FirstPlainPositionConverts", 40000, 2, {{25536, 40000, 0}}},
        // The ranged pass ends behind the operand (whose E8 is not read), and
        // the plain pass still reaches the last position.
        PassCase{"RangedPassEndsBehindAnOperand", 40000, 2, {{25535, 40489, 488}, {39999, 5, 40004}}},
        PassCase{"RangedPassOfOnePosition", 65535, 2, {{3, 65532, 65535}}},
        PassCase{"RangedPassToTheEndAtHalfRange", 32768, 2, {{32767, 32768, 32768}}},
        PassCase{"PlainPassFromHalfRangePlusOne", 32769, 2, {{32767, 32768, 65535}}},
        PassCase{"NoRangedPassAtFullRange", 65536, 2, {{0, 0xFFFF, 0xFFFF}, {65535, 1, 0}}},
        PassCase{"PlainPassBeyondFullRange", 70000, 2, {{69999, 0x1234, 9123}}},
        PassCase{"FourByteInsideAtLastPosition", 10, 4, {{9, 0xFFFFFFF7, 0}}},
        PassCase{"FourByteOutside", 100, 4, {{99, 5, 0xFFFFFFA1}}},
        PassCase{"FourByteLeft", 100, 4, {{10, 0x80000000, 0x80000000}}},
        // The stored E8 at position 31 lies inside the operand and is not read.
        PassCase{"FourByteSkipsItsOperand", 100, 4, {{30, 76, 0xFFFFFFE8}}}),
    [](const auto& test) { return test.param.name; });

TEST(ConversionPasses, NeverScanTheFirst32OrTheLast4Bytes) {
  Bytes file(100, 0);
  file[27] = kCall;  // its operand reaches into the scanned part
  file[96] = kCall;  // the first byte after the last scanned offset
  for (int width : {2, 4}) {
    Bytes converted = file;
    exe::convertCode(converted, {width, true, true});
    EXPECT_EQ(converted, file) << "width " << width;
  }
}

struct ListCase {
  std::string name;
  std::vector<exe::ExceptionRecord> records;
  bool fits;
};

std::vector<exe::ExceptionRecord> consecutive(int count, std::uint8_t opcode = kCall) {
  std::vector<exe::ExceptionRecord> records;
  for (int i = 1; i <= count; ++i) records.push_back({i, opcode});
  return records;
}

class ExceptionListLimits : public testing::TestWithParam<ListCase> {};

TEST_P(ExceptionListLimits, AreWrittenOnlyWhenTheyFit) {
  const ListCase& c = GetParam();
  const Bytes file(100, 0);
  const auto form = exe::encodeFilteredForm(file, {4, true, false}, c.records);
  ASSERT_EQ(form.has_value(), c.fits);
  if (!c.fits) return;
  std::size_t kept = 0;
  for (const auto& r : c.records) kept += r.opcode == kCall;
  EXPECT_EQ((*form)[0], 24);
  EXPECT_EQ((*form)[1] | ((*form)[2] << 8), static_cast<int>(kept));
  EXPECT_EQ(form->size(), 3 + 3 * kept + file.size());
}

constexpr std::int64_t kDeltaLimit = std::int64_t{1} << 24;

INSTANTIATE_TEST_SUITE_P(
    Filter, ExceptionListLimits,
    testing::Values(ListCase{"MostEntries", consecutive(65535), true},
                    ListCase{"TooManyEntries", consecutive(65536), false},
                    ListCase{"EntriesOfAnUnconvertedTypeDoNotCount",
                             [] {
                               auto records = consecutive(65535);
                               records.push_back({70000, test::kJump});
                               return records;
                             }(),
                             true},
                    ListCase{"LargestDelta", {{kDeltaLimit - 1, kCall}}, true},
                    ListCase{"FirstDeltaTooLarge", {{kDeltaLimit, kCall}}, false},
                    ListCase{"LaterDeltaTooLarge", {{10, kCall}, {10 + kDeltaLimit, kCall}}, false}),
    [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace korvanth
