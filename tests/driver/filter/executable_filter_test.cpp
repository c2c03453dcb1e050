// The executable filter as the driver uses it: the mode it chooses, the
// exception lists it writes, and exact round trips for any input.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "driver/filter/executable_filter.h"
#include "driver/filter/executable_filter_analysis.h"
#include "driver/filter/executable_filter_form.h"
#include "code_file.h"

namespace korvanth {
namespace {

using test::Bytes;
using test::CodeFile;
using test::kCall;
using test::kJump;

constexpr std::size_t kSize = 4000;           // a small file full of code
constexpr std::int64_t kLength = kSize - 36;  // its scanned positions
constexpr std::int64_t kTarget = 100;         // a routine many instructions call

Bytes unfilteredForm(const Bytes& file) {
  Bytes form(1 + file.size(), 0);
  std::copy(file.begin(), file.end(), form.begin() + 1);
  return form;
}

struct ModeCase {
  std::string name;
  Bytes file;
  int mode;
};

class ChosenMode : public testing::TestWithParam<ModeCase> {};

TEST_P(ChosenMode, MatchesTheCodeAndRoundTrips) {
  const ModeCase& c = GetParam();
  const Bytes form = filterExecutable(c.file);
  ASSERT_FALSE(form.empty());
  EXPECT_EQ(form[0], c.mode);
  if (c.mode == 0) {
    EXPECT_EQ(form, unfilteredForm(c.file));
  } else {
    EXPECT_NE(Bytes(form.begin() + 1, form.end()), c.file) << "nothing was converted";
  }
  EXPECT_EQ(unfilterExecutable(form), c.file);
}

INSTANTIATE_TEST_SUITE_P(
    Filter, ChosenMode,
    testing::Values(
        ModeCase{"TwoByteCalls", CodeFile(2).to(kCall, kTarget, 300).build(kSize), 17},
        ModeCase{"TwoByteJumps", CodeFile(2).to(kJump, kTarget, 300).build(kSize), 19},
        ModeCase{"TwoByteBoth", CodeFile(2).alternating({kCall, kJump}, kTarget, 300).build(kSize), 21},
        ModeCase{"FourByteCalls", CodeFile(4).to(kCall, kTarget, 300).build(kSize), 23},
        ModeCase{"FourByteJumps", CodeFile(4).to(kJump, kTarget, 300).build(kSize), 25},
        ModeCase{"FourByteBoth", CodeFile(4).alternating({kCall, kJump}, kTarget, 300).build(kSize), 27},
        ModeCase{"NoCandidates", CodeFile(4).build(kSize), 0},
        ModeCase{"TargetsNeverRepeat", CodeFile(4).distinct(kCall, 300).build(kSize), 0},
        ModeCase{"OnlyCallsRepeat", CodeFile(4).to(kCall, kTarget, 200).distinct(kJump, 100).build(kSize), 23},
        ModeCase{"OnlyJumpsRepeat", CodeFile(4).distinct(kCall, 100).to(kJump, kTarget, 200).build(kSize), 25},
        ModeCase{"CallsPastTheEndCancelRepeats",
                 CodeFile(4).to(kCall, kTarget, 100).to(kCall, kLength + 2, 200).build(kSize), 0},
        // Four 4-byte repeats count at both widths; 2-byte ones only at theirs.
        ModeCase{"WidthTieGoesToFourBytes",
                 CodeFile(4).to(kCall, kTarget, 4).width(2).to(kCall, kTarget * 2, 2).build(kSize), 23},
        ModeCase{"TwoByteWinsJustAboveTheTie",
                 CodeFile(4).to(kCall, kTarget, 4).width(2).to(kCall, kTarget * 2, 3).build(kSize), 17},
        // Each width's threshold, just met and just missed (8 repeats).
        ModeCase{"FourByteCallsJustEnough", CodeFile(4).to(kCall, kTarget, 8).distinct(kCall, 6).build(kSize), 23},
        ModeCase{"FourByteCallsTooFew", CodeFile(4).to(kCall, kTarget, 8).distinct(kCall, 7).build(kSize), 0},
        ModeCase{"FourByteJumpsJustEnough", CodeFile(4).to(kJump, kTarget, 8).distinct(kJump, 3).build(kSize), 25},
        ModeCase{"FourByteJumpsTooFew", CodeFile(4).to(kJump, kTarget, 8).distinct(kJump, 4).build(kSize), 0},
        ModeCase{"TwoByteCallsJustEnough", CodeFile(2).to(kCall, kTarget, 8).distinct(kCall, 4).build(kSize), 17},
        ModeCase{"TwoByteCallsTooFew", CodeFile(2).to(kCall, kTarget, 8).distinct(kCall, 5).build(kSize), 0}),
    [](const auto& test) { return test.param.name; });

// How the analysis books a target reached again, by another type or from
// beyond the end. 4-byte instructions mostly read alike at both widths.
struct CountCase {
  std::string name;
  Bytes file;
  exe::TargetCounts expected16;
  exe::TargetCounts expected32;
};

class TargetBooking : public testing::TestWithParam<CountCase> {};

TEST_P(TargetBooking, CountsRepeatsSinglesAndOutsideCalls) {
  const CountCase& c = GetParam();
  const exe::ExecutableAnalysis analysis(c.file);
  for (int width : {2, 4}) {
    const exe::TargetCounts& got = analysis.counts(width);
    const exe::TargetCounts& expected = width == 2 ? c.expected16 : c.expected32;
    for (int type : {0, 1}) {
      SCOPED_TRACE("width " + std::to_string(width) + " type " + std::to_string(type));
      EXPECT_EQ(got.repeatedCalls[type], expected.repeatedCalls[type]);
      EXPECT_EQ(got.singleTargets[type], expected.singleTargets[type]);
      EXPECT_EQ(got.outsideCalls[type], expected.outsideCalls[type]);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Filter, TargetBooking,
    testing::Values(
        CountCase{"SecondCallerMovesTheFirstToRepeats",
                  CodeFile(4).to(kJump, kTarget).to(kCall, kTarget).build(kSize), {{1, 1}, {0, 0}, {0, 0}}, {{1, 1}, {0, 0}, {0, 0}}},
        CountCase{"ThirdCallerOnlyAddsItself",
                  CodeFile(4).to(kCall, kTarget, 2).to(kJump, kTarget).build(kSize), {{2, 1}, {0, 0}, {0, 0}}, {{2, 1}, {0, 0}, {0, 0}}},
        CountCase{"DifferentTargetsStaySingle",
                  CodeFile(4).to(kCall, kTarget).to(kJump, kTarget + 1).build(kSize), {{0, 0}, {1, 1}, {0, 0}}, {{0, 0}, {1, 1}, {0, 0}}},
        CountCase{"TargetPastTheEnd", CodeFile(4).nops(10).to(kCall, kLength + 2).build(kSize),
                  {{0, 0}, {0, 0}, {1, 0}}, {{0, 0}, {0, 0}, {1, 0}}},
        // L = 39964: the 2-byte analysis has a ranged part (to 25572), a
        // plain part (to 32768) that keeps a target before the file's start
        // as 65436, and a part with signed displacements whose target 65636
        // wraps to 100. The 4-byte analysis leaves the two backward calls.
        CountCase{"TwoByteTargetsAcrossTheWholeFile",
                  CodeFile(4)
                      .to(kCall, kTarget)
                      .nops(30000 - 5)
                      .to(kCall, kTarget)
                      .to(kCall, -100, 2)
                      .nops(35000 - 30015)
                      .to(kCall, kTarget)
                      .build(40000),
                  {{5, 0}, {0, 0}, {0, 0}}, {{3, 0}, {0, 0}, {0, 0}}}),
    [](const auto& test) { return test.param.name; });

// Files full of calls with, at offset 37 (position 5), a candidate the
// filter leaves whose operand the next candidate's conversion rewrites.
struct ExceptionCase {
  std::string name;
  Bytes file;
  int mode;
  std::vector<std::uint32_t> deltas;
};

std::vector<std::uint32_t> listedDeltas(const Bytes& form) {
  std::vector<std::uint32_t> deltas;
  if (form[0] == 0 || form[0] % 2 != 0) return deltas;
  const std::size_t count = form[1] | (form[2] << 8);
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = 3 + 3 * i;
    deltas.push_back(form[at] | (form[at + 1] << 8) | (form[at + 2] << 16));
  }
  return deltas;
}

// The same form without its list, as if the exceptions had been lost.
Bytes withoutList(const Bytes& form) {
  const auto data = form.begin() + 3 + 3 * static_cast<std::ptrdiff_t>(listedDeltas(form).size());
  Bytes stripped(1 + static_cast<std::size_t>(form.end() - data));
  stripped[0] = static_cast<std::uint8_t>(form[0] - 1);
  std::copy(data, form.end(), stripped.begin() + 1);
  return stripped;
}

class ExceptionList : public testing::TestWithParam<ExceptionCase> {};

TEST_P(ExceptionList, ListsWhatTheInverseWouldMisreadAndRoundTrips) {
  const ExceptionCase& c = GetParam();
  const Bytes form = filterExecutable(c.file);
  EXPECT_EQ(form[0], c.mode);
  EXPECT_EQ(listedDeltas(form), c.deltas);
  EXPECT_EQ(unfilterExecutable(form), c.file);
  if (!c.deltas.empty()) {
    EXPECT_NE(unfilterExecutable(withoutList(form)), c.file) << "the list is not needed";
  }
}

// A left candidate `left` at position q and, at q + 1, `converted` reaching `target`.
CodeFile& site(CodeFile& code, std::uint8_t left, std::uint8_t converted, std::int64_t target) {
  return code.raw({left}).to(converted, target);
}

Bytes callsWithSite(int width, std::uint8_t calls, std::uint8_t left, std::uint8_t converted, std::int64_t target) {
  CodeFile code(width);
  site(code.nops(5), left, converted, target);
  return code.to(calls, kTarget * 10, 300).build(kSize);
}

INSTANTIATE_TEST_SUITE_P(
    Filter, ExceptionList,
    testing::Values(
        // Target 0 stored at position 6 makes position 5 read E8 00 00 00.
        ExceptionCase{"FourByte", callsWithSite(4, kCall, kCall, kCall, 0), 24, {5}},
        // E8 E8 FF FF FF FF: the target is the left candidate itself.
        ExceptionCase{"FourByteTargetOnLeftCandidate", callsWithSite(4, kCall, kCall, kCall, 5), 24, {5}},
        ExceptionCase{"TwoByte", callsWithSite(2, kCall, kCall, kCall, 256), 18, {5}},
        ExceptionCase{"TwoByteTargetOnLeftCandidate", callsWithSite(2, kCall, kCall, kCall, 5), 18, {5}},
        ExceptionCase{"TwoByteAtTheFirstPosition",
                      [] {
                        CodeFile code(2);
                        site(code, kCall, kCall, 256);
                        return code.to(kCall, kTarget * 10, 300).build(kSize);
                      }(),
                      18,
                      {0}},
        // The list follows the converted neighbour's type, not the left one's.
        ExceptionCase{"ConvertedJumpLeftCall", callsWithSite(4, kJump, kCall, kJump, 0), 26, {5}},
        ExceptionCase{"UnconvertedCallNeedsNoEntry", callsWithSite(4, kJump, kJump, kCall, 0), 25, {}},
        // An outside call stored as FF FF FF FF at position 7002 makes
        // position 7000 read 90 E8 FF FF, which reaches back into the file.
        ExceptionCase{"FourByteTwoBeforeTheConversion",
                      CodeFile(4)
                          .nops(7000)
                          .raw({kCall, test::kNop})
                          .to(kCall, 7002 + (10000 - 36) - 1)
                          .to(kCall, kTarget * 10, 300)
                          .build(10000),
                      24,
                      {7000}},
        ExceptionCase{"DeltasFromThePreviousEntry",
                      [] {
                        CodeFile code(4);
                        site(code.nops(5), kCall, kCall, 0);
                        site(code.nops(105 - code.position()), kCall, kCall, 0);
                        return code.to(kCall, kTarget * 10, 300).build(kSize);
                      }(),
                      24,
                      {5, 100}}),
    [](const auto& test) { return test.param.name; });

struct SizeCase {
  std::string name;
  Bytes file;
  int mode;
};

class FileSize : public testing::TestWithParam<SizeCase> {};

TEST_P(FileSize, RoundTripsWithTheExpectedMode) {
  const SizeCase& c = GetParam();
  const Bytes form = filterExecutable(c.file);
  ASSERT_GE(form.size(), c.file.size() + 1);
  EXPECT_EQ(form[0], c.mode);
  if (c.mode == 0) {
    EXPECT_EQ(form, unfilteredForm(c.file));
  }
  EXPECT_EQ(unfilterExecutable(form), c.file);
}

INSTANTIATE_TEST_SUITE_P(
    Filter, FileSize,
    testing::Values(SizeCase{"Empty", {}, 0}, SizeCase{"OneByte", Bytes(1, kCall), 0},
                    SizeCase{"TwoBytes", Bytes(2, kCall), 0}, SizeCase{"ThreeBytes", Bytes(3, kCall), 0},
                    SizeCase{"ThirtySixBytes", Bytes(36, kCall), 0},
                    // One scanned position: a single call never repeats its target.
                    SizeCase{"ThirtySevenBytes", CodeFile(4).to(kCall, 0).build(37), 0},
                    // 2^16 positions: the 2-byte width converts every candidate.
                    SizeCase{"TwoByteWithoutRangedPass", CodeFile(2).to(kCall, kTarget, 13000).build(65572), 17},
                    SizeCase{"TwoByteRangedPassOfOne", CodeFile(2).to(kCall, kTarget, 13000).build(65571), 17},
                    SizeCase{"FourByteFullLength", CodeFile(4).to(kCall, kTarget, 13000).build(65572), 23}),
    [](const auto& test) { return test.param.name; });

// Random bytes dense in E8 and E9, with small operands often enough that
// many candidates are converted and many left ones sit next to them.
Bytes denseCandidates(std::mt19937& rng, std::size_t size) {
  Bytes file(size);
  for (auto& b : file) {
    const unsigned r = rng() % 100;
    b = r < 30 ? kCall : r < 45 ? kJump : r < 70 ? 0x00 : r < 85 ? 0xFF : static_cast<std::uint8_t>(rng());
  }
  return file;
}

constexpr exe::FilterSettings kAllSettings[] = {{2, true, false}, {2, false, true}, {2, true, true},
                                                {4, true, false}, {4, false, true}, {4, true, true}};

TEST(ExecutableFilterProperty, EveryWidthAndTypeRoundTripsOnDenseRandomData) {
  std::mt19937 rng(20240611);
  int formsWithList = 0;
  for (std::size_t size : {37u, 38u, 41u, 64u, 300u, 2000u, 9000u, 40000u}) {
    for (int round = 0; round < 6; ++round) {
      const Bytes file = denseCandidates(rng, size);
      const exe::ExecutableAnalysis analysis(file);
      for (const exe::FilterSettings& settings : kAllSettings) {
        SCOPED_TRACE("size " + std::to_string(size) + " mode " + std::to_string(exe::filterModeFor(settings)));
        const auto form = exe::encodeFilteredForm(file, settings, analysis.exceptions(settings.width));
        ASSERT_TRUE(form.has_value());
        if ((*form)[0] % 2 == 0) ++formsWithList;
        EXPECT_EQ(unfilterExecutable(*form), file);
      }
      // The chosen form needs no fallback to mode 0.
      const Bytes form = filterExecutable(file);
      EXPECT_EQ(form[0] != 0, analysis.choose().has_value());
      EXPECT_EQ(unfilterExecutable(form), file);
    }
  }
  EXPECT_GT(formsWithList, 0) << "the data never exercised an exception list";
}

TEST(ExecutableFilterProperty, InverseOfArbitraryBytesStaysInBounds) {
  std::mt19937 rng(7);
  for (int round = 0; round < 3000; ++round) {
    const std::size_t size = round == 0 ? 70000 : rng() % 400;
    Bytes form = denseCandidates(rng, size);
    if (size > 0 && rng() % 2) form[0] = static_cast<std::uint8_t>(17 + rng() % 12);
    if (size > 2 && rng() % 4) form[2] = 0;  // mostly lists short enough to be read
    const auto meaning = size > 0 ? exe::readFilterMode(form[0]) : std::nullopt;
    std::size_t expected = size > 0 ? size - 1 : 0;
    if (meaning && meaning->hasList) {
      const std::size_t listBytes = size >= 3 ? 2 + 3 * (form[1] | (form[2] << 8)) : 3;
      expected = expected >= listBytes ? expected - listBytes : 0;
    }
    EXPECT_EQ(unfilterExecutable(form).size(), expected) << "round " << round;
  }
}

}  // namespace
}  // namespace korvanth
