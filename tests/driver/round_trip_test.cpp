/*
 * Drives the packer and extractor from the outside: tests write small inputs into the test folder,
 * run the program there and judge it by exit code, console text and the bytes it leaves on disk.
 * Fixture carries one set of files through packing, extraction and comparison, while the other
 * tests build inputs for a single case. Two helpers do the reading: hasLine matches report lines
 * whose figures vary from run to run, and headerOf gives the readable start of an archive with the
 * check field removed, so that it can be compared with a fixed string.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "driver/filter/executable_filter.h"
#include "tests/driver/program_runner.h"

namespace korvanth::testing {
namespace {

namespace fs = std::filesystem;

// True when a line of `text` has the form of `pattern`, in which '#'
// stands for one or more digits and every other character for itself.
bool hasLine(const std::string& text, const std::string& pattern) {
  // Each line is matched whole, so both pattern and line must be used up together. For example
  // "4000 -> #" does not match "4000 -> 512+40", because the match stops at '+' with text left
  // over. A '#' takes the entire run of digits, so a digit right after '#' in a pattern can never
  // match.
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::size_t t = start, p = 0;
    while (p < pattern.size() && t < end) {
      if (pattern[p] == '#') {
        if (!std::isdigit(static_cast<unsigned char>(text[t]))) break;
        while (t < end && std::isdigit(static_cast<unsigned char>(text[t]))) ++t;
      } else if (pattern[p] == text[t]) {
        ++t;
      } else {
        break;
      }
      ++p;
    }
    if (p == pattern.size() && t == end) return true;
    start = end + 1;
  }
  return false;
}

// The header of an archive: everything up to and including 0x1A.
std::string headerOf(const fs::path& archive) {
  const Bytes bytes = withoutChecks(readBytes(archive));
  std::string text(bytes.begin(), bytes.end());
  // Without a 0x1A, find returns npos, and adding 1 wraps it to 0, so the result is an empty
  // string and a comparison with an expected header fails.
  return text.substr(0, text.find('\x1A') + 1);
}

// Files of every small size the format treats differently, a text, a binary
// file, a name with a TAB and a file in a subfolder.
struct Fixture {
  // The two- and three-byte files begin with 0xE8 and 0xE9, the x86 call and jump opcodes, but end
  // before a four-byte operand could be complete.
  std::vector<std::pair<std::string, Bytes>> files = {
      {"empty", {}},
      {"one", {0x41}},
      {"two", {0xE8, 0x00}},
      {"three", {0xE9, 0x01, 0x02}},
      {"text.txt", toBytes(dictionaryText(3000))},
      {"binary.bin", binaryBytes(2000, 7)},
      {"tab\tname", toBytes("a name with a tab\n")},
      {"sub/dir/nested", toBytes("nested file\r\n")},
  };
  std::vector<std::string> names() const {
    std::vector<std::string> n;
    for (const auto& f : files) n.push_back(f.first);
    return n;
  }
  void write(const fs::path& folder) const {
    for (const auto& [name, bytes] : files) {
      // Only the nested name needs new folders; for the others the parent is the folder itself,
      // which create_directories accepts when it already exists.
      fs::create_directories((folder / name).parent_path());
      writeBytes(folder / name, bytes);
    }
  }
  void expectIn(const fs::path& folder) const {
    for (const auto& [name, bytes] : files) {
      // Existence is checked separately so that a lost file shows up as missing, which matters
      // most for the empty one.
      EXPECT_TRUE(fs::exists(folder / name)) << name;
      EXPECT_EQ(readBytes(folder / name), bytes) << name;
    }
  }
};

class RoundTrip : public ProgramTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(RoundTrip, EveryFileComesBackIdentical) {
  const Fixture fixture;
  fixture.write(folder_);
  compress("a.kv", fixture.names(), {GetParam()});
  const ProgramRun extracted = extractInto("a.kv", "out");
  ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
  fixture.expectIn(path("out"));
  for (const auto& [name, bytes] : fixture.files) {
    EXPECT_NE(extracted.output.find(std::to_string(bytes.size()) + " " + name + ": extracted\n"), std::string::npos)
        << extracted.output;
  }
}

INSTANTIATE_TEST_SUITE_P(Levels, RoundTrip, ::testing::Values("-0", "-4", "-0e"));

TEST_F(ProgramTest, ArchivesEndingInEveryCoderStateExtract) {
  // Short files of varied content end the coded stream in many different
  // coder states, each with its own flush; none may read past the bound.
  std::mt19937 random(17);
  for (const std::size_t size : {1u, 2u, 3u, 4u, 5u, 7u, 9u, 16u, 33u, 100u, 257u}) {
    const std::string folder = std::string("out").append(std::to_string(size));
    const std::string archive = folder + ".kv";
    Bytes content(size);
    // Odd sizes draw from all 256 byte values and even sizes only from 0, 1 and 2, so both hard
    // and easily predicted content occur. The fixed seed makes a failure repeatable.
    for (auto& b : content) b = static_cast<std::uint8_t>(random() % (size % 2 ? 256 : 3));
    writeBytes(path("f"), content);
    compress(archive, {"f"});
    const ProgramRun extracted = extractInto(archive, folder);
    ASSERT_EQ(extracted.exitCode, 0) << size << "\n" << extracted.output;
    EXPECT_EQ(readBytes(path(folder) / "f"), content) << size;
  }
}

TEST_F(ProgramTest, ExecutableStepCodesTheExceptionCountOfAnEvenMode) {
  // 5-byte calls to one target, and at offset 37 a call the filter leaves
  // whose operand the next call's conversion rewrites: the filtered form
  // carries an exception list, so its mode is even.
  Bytes code(4000, 0x90);
  constexpr std::size_t kFirstScanned = 32;
  for (std::size_t i = kFirstScanned; i + 5 <= code.size(); i += 5) {
    code[i] = 0xE8;
    // The operand falls by 5 as the call moves on by 5, so the sum of position and operand stays
    // 1032 and all these calls share one target. The call at 32 holds 1000, the one at 47 holds
    // 985.
    const auto relative = static_cast<std::uint32_t>(1000 - static_cast<std::int64_t>(i - kFirstScanned));
    for (int k = 0; k < 4; ++k) code[i + 1 + k] = static_cast<std::uint8_t>(relative >> (8 * k));
  }
  // These six bytes replace the call at 37 and the opcode of the one at 42. They read as a call at
  // 37 with operand E8 FF FF FF, overlapped by a call at 38 with operand FF FF FF FF.
  const std::uint8_t site[] = {0xE8, 0xE8, 0xFF, 0xFF, 0xFF, 0xFF};
  std::copy(std::begin(site), std::end(site), code.begin() + 37);
  // The filter is run directly first to prove that this input yields an even, nonzero mode;
  // otherwise the round trip below could pass without reaching the case.
  const std::vector<std::uint8_t> filtered = filterExecutable(code);
  ASSERT_TRUE(!filtered.empty() && filtered[0] != 0 && filtered[0] % 2 == 0) << "mode " << int(filtered[0]);
  writeBytes(path("code"), code);
  compress("a.kv", {"code"}, {"-1e"});
  const ProgramRun extracted = extractInto("a.kv", "out");
  ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
  EXPECT_EQ(readBytes(path("out/code")), code);
}

TEST_F(ProgramTest, HeaderRecordsOptionsAndListsTextBeforeBinaryFiles) {
  writeBytes(path("b1"), binaryBytes(1500, 1));
  writeText(path("t1"), dictionaryText(2000));
  writeBytes(path("b2"), binaryBytes(1500, 2));
  writeText(path("t2"), dictionaryText(1000));
  compress("a.kv", {"b1", "t1", "b2", "t2"}, {"-2e", "-w12", "-j99", "-i3"});
  // The options appear in a fixed order, not as given, and -j99 is recorded as -j20. Within the
  // text group and the binary group the files keep their command-line order.
  EXPECT_EQ(headerOf(path("a.kv")),
            "Korvanth -2e -w12 -i3 -j20\r\n2000\tt1\r\n1000\tt2\r\n1500\tb1\r\n1500\tb2\r\n\x1A");
  const ProgramRun extracted = extractInto("a.kv", "out");
  EXPECT_NE(extracted.output.find("Extracting archive Vantor -2e "), std::string::npos) << extracted.output;
  EXPECT_EQ(extracted.exitCode, 0);
}

TEST_F(ProgramTest, ReportsEachFileAndTheRunTotals) {
  writeText(path("t"), dictionaryText(4000));
  const ProgramRun packed = run({"a.kv", "t"});
  ASSERT_EQ(packed.exitCode, 0) << packed.output;
  const auto archiveSize = static_cast<long long>(fs::file_size(path("a.kv")));
  // The file's line, then "archive/input in s sec." with the rates, and the run report.
  const std::string name = "t" + std::string(22, ' ') + " " + std::string(6, ' ');
  // hasLine knows no alternatives, so each allowed form of the line needs its own call: one size
  // after the arrow, or two joined by '+'.
  EXPECT_TRUE(hasLine(packed.output, name + "4000 -> #") || hasLine(packed.output, name + "4000 -> #+#"))
      << packed.output;
  const std::string totals = std::to_string(archiveSize) + "/4000 in #.# sec.";
  EXPECT_TRUE(hasLine(packed.output, totals) || hasLine(packed.output, totals + " (#.# bpc, #.#% at # KB/s)"))
      << packed.output;
  EXPECT_TRUE(hasLine(packed.output, "Time #.# sec, memory # bytes")) << packed.output;
  EXPECT_TRUE(packed.output.ends_with(" bytes\n\n"));
}

TEST_F(ProgramTest, ArchiveOfEmptyFilesHoldsOnlyTheHeaderAndAnEmptyTrailer) {
  writeText(path("e1"), "");
  writeText(path("e2"), "");
  compress("a.kv", {"e1", "e2"});
  const std::string expected = "Korvanth -0\r\n0\te1\r\n0\te2\r\n\x1A";
  Bytes whole = toBytes(expected);
  // The comparison covers the whole archive, so a single coded byte beyond these four zeros would
  // fail it.
  whole.insert(whole.end(), 4, 0);
  EXPECT_EQ(withoutChecks(readBytes(path("a.kv"))), whole);
  const ProgramRun extracted = extractInto("a.kv", "out");
  EXPECT_EQ(extracted.exitCode, 0);
  EXPECT_TRUE(fs::exists(path("out/e1")) && fs::file_size(path("out/e1")) == 0);
  // No input bytes: the totals come without rates.
  EXPECT_TRUE(hasLine(extracted.output, "#/0 in #.# sec.")) << extracted.output;
}

TEST_F(ProgramTest, NamesFromStandardInputEndAtAnEmptyLine) {
  writeText(path("a"), "first");
  writeText(path("b b"), "second");
  writeText(path("c"), "third");
  // The carriage return must not become part of the first name, and the space in the second must
  // survive. File c exists, so its absence from the header shows that reading stopped at the empty
  // line.
  const ProgramRun packed = run({"-1", "a.kv"}, "a\r\nb b\n\nc\n");
  ASSERT_EQ(packed.exitCode, 0) << packed.output;
  EXPECT_NE(packed.output.find("Enter names of files to compress, followed by blank line or EOF.\n"),
            std::string::npos);
  EXPECT_EQ(headerOf(path("a.kv")), "Korvanth -1\r\n5\ta\r\n6\tb b\r\n\x1A");
  // The end of input ends the list as well.
  const ProgramRun again = run({"b.kv"}, "c");
  ASSERT_EQ(again.exitCode, 0) << again.output;
  EXPECT_EQ(headerOf(path("b.kv")), "Korvanth -0\r\n5\tc\r\n\x1A");
}

TEST_F(ProgramTest, AbsoluteNamesAreStoredRelativeAndSaidOnce) {
  writeText(path("x"), "x content");
  writeText(path("y"), "y content");
  const std::string x = path("x").string(), y = path("y").string();
  const ProgramRun packed = run({path("a.kv").string(), x, y});  // an absolute archive name too
  ASSERT_EQ(packed.exitCode, 0) << packed.output;
  const std::string told = "Removing leading \"/\" from stored names\n";
  const std::size_t first = packed.output.find(told);
  EXPECT_NE(first, std::string::npos) << packed.output;
  EXPECT_EQ(packed.output.find(told, first + 1), std::string::npos);
  const ProgramRun extracted = extractInto("a.kv", "out");
  ASSERT_EQ(extracted.exitCode, 0) << extracted.output;
  // The leading slash has to go before joining: with an absolute right-hand side, operator/ drops
  // "out" and would yield the original input file.
  EXPECT_EQ(readBytes(path("out") / x.substr(1)), toBytes("x content"));
  EXPECT_EQ(readBytes(path("out") / y.substr(1)), toBytes("y content"));
}

}  // namespace
}  // namespace korvanth::testing
