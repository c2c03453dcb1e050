/*
 * Writes archive headers with the format functions, reads them back with the parse functions, and
 * checks the digests a header can carry. LineSource hands bytes one at a time to the line and list
 * readers, which share its position, so a test can see where a reader stopped. The first line has
 * to be taken before readFileList, which goes on from there to the end mark. The digest tests
 * compare hashing in pieces, from a stream and from a file with hashing in one go; the last tests
 * put such digests into the optional -k field.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/archive/archive_header.h"
#include "driver/archive/file_digest.h"

namespace korvanth {
namespace {

// Reads successive lines of `bytes` by the header's line rule.
class LineSource {
 public:
  explicit LineSource(std::string bytes) : bytes_(std::move(bytes)) {}
  // The cast to unsigned char keeps a 0xFF byte at 255, so it cannot be taken for the -1 that
  // marks the end. At the end the position stays put and further calls give -1 again.
  int operator()() { return position_ < bytes_.size() ? static_cast<unsigned char>(bytes_[position_++]) : -1; }
  std::string line() { return readHeaderLine(*this); }
  std::size_t position() const { return position_; }

 private:
  std::string bytes_;
  std::size_t position_ = 0;
};

// CR ends a line and swallows the byte after it, here the LF, while a lone LF ends a line and
// takes nothing more. The third call finds no input left and gives an empty line.
TEST(HeaderLines, CrLfAndLoneLfLinesReadAlike) {
  LineSource crlf("first\r\nsecond\r\n");
  LineSource lf("first\nsecond\n");
  for (LineSource* s : {&crlf, &lf}) {
    EXPECT_EQ(s->line(), "first");
    EXPECT_EQ(s->line(), "second");
    EXPECT_EQ(s->line(), "");
  }
}

TEST(HeaderLines, TabStaysInTheLineAndCrAlwaysDropsOneMoreByte) {
  // The literal is split because \x01d would be read as a single hex escape. The nine bytes are a,
  // TAB, b, CR, X, c, 0x01, d and 0x1A.
  LineSource s(std::string("a\tb\rXc\x01" "d\x1A", 9));
  EXPECT_EQ(s.line(), "a\tb");  // CR ends the line and takes 'X' with it
  EXPECT_EQ(s.line(), "c");     // any byte below 32 ends a line
  EXPECT_EQ(s.line(), "d");
  // Nothing is left over: the bytes 0x01 and 0x1A were consumed with the lines they ended.
  EXPECT_EQ(s.position(), 9u);
}

TEST(HeaderLines, EndOfInputEndsTheLastLineAndIsTold) {
  LineSource s("ended\nno end");
  // Starts as true, so the first check passes only if the reader itself writes false.
  bool atEnd = true;
  EXPECT_EQ(readHeaderLine(s, &atEnd), "ended");
  EXPECT_FALSE(atEnd);
  EXPECT_EQ(readHeaderLine(s, &atEnd), "no end");
  EXPECT_TRUE(atEnd);
}

// Blanks and one sign may come first, digits count as decimal up to the first other character, and
// text without a number gives 0. So "  +17x" gives 17, and "0042" gives 42 rather than an octal
// value.
TEST(HeaderLines, LeadingNumberFollowsTheDecimalConversionRule) {
  struct Case {
    const char* text;
    std::int64_t value;
  } cases[] = {{"1234\tname", 1234}, {"  +17x", 17}, {"-3", -3}, {"abc", 0}, {"", 0}, {"\t 8", 8}, {"0042", 42}};
  for (const Case& c : cases) EXPECT_EQ(leadingNumber(c.text), c.value) << c.text;
  // Absurd lengths saturate instead of wrapping into small or negative sizes.
  EXPECT_GT(leadingNumber("99999999999999999999999999999"), 0x7FFFFFFF);
  EXPECT_LT(leadingNumber("-99999999999999999999999999999"), 0);
}

// A value of -1 means not given and writes nothing, whereas 0 is a real value and appears as -w0.
// The e is joined to the level digit, so {4, true, 12, -1, -1} becomes "-4e -w12".
TEST(FirstLine, WrittenOptionsReadBack) {
  struct Case {
    ArchiveOptions options;
    const char* line;
  } cases[] = {
      {{0, false, -1, -1, -1}, "Korvanth -0\r\n"},
      {{4, true, 12, -1, -1}, "Korvanth -4e -w12\r\n"},
      {{9, false, 0, 10, 20}, "Korvanth -9 -w0 -i10 -j20\r\n"},
      {{2, true, -1, -1, 3}, "Korvanth -2e -j3\r\n"},
  };
  for (const Case& c : cases) {
    const std::string line = formatFirstLine(c.options);
    EXPECT_EQ(line, c.line);
    // The parser takes a line as readHeaderLine returns it, so the CR and LF are cut off first.
    const ArchiveOptions back = parseFirstLine(line.substr(0, line.size() - 2));
    EXPECT_EQ(back.level, c.options.level) << c.line;
    EXPECT_EQ(back.executableFlag, c.options.executableFlag) << c.line;
    EXPECT_EQ(back.optionW, c.options.optionW) << c.line;
    EXPECT_EQ(back.optionI, c.options.optionI) << c.line;
    EXPECT_EQ(back.optionJ, c.options.optionJ) << c.line;
  }
}

// Fields are taken from left to right: -3 sets the level, then -7e replaces it and sets the
// executable flag. The unknown -x and the lone dash are skipped, and optionJ, which is not given,
// stays at -1.
TEST(FirstLine, ReaderTakesValuesAsWrittenAndIgnoresTheRest) {
  const ArchiveOptions o = parseFirstLine("Korvanth -3 -w99 -i-4 -W5 -x -7e -");
  EXPECT_EQ(o.level, 7);  // the last level digit wins
  EXPECT_TRUE(o.executableFlag);
  EXPECT_EQ(o.optionW, 99);  // not clamped; upper-case W is not read
  EXPECT_EQ(o.optionI, -4);
  EXPECT_EQ(o.optionJ, -1);
  // A "-" in the first position is not an option.
  EXPECT_EQ(parseFirstLine("-5").level, 0);
}

// The magic is a case-sensitive prefix: the bare word is enough, one letter less is not.
TEST(FirstLine, OnlyTheMagicMakesAnArchive) {
  EXPECT_TRUE(isArchiveFirstLine("Korvanth -0"));
  EXPECT_TRUE(isArchiveFirstLine("Korvanth"));
  EXPECT_FALSE(isArchiveFirstLine("Korvant"));
  EXPECT_FALSE(isArchiveFirstLine("korvanth -0"));
  EXPECT_FALSE(isArchiveFirstLine(""));
}

// Format 2's magic differs from format 1's within its first 8 bytes, so a
// reader of format 1, which knows only isArchiveFirstLine, refuses it as
// "not in Korvanth format"; the reader of both tells them apart.
TEST(FirstLine, EachFormatHasItsMagicAndFormat1RefusesFormat2) {
  // After format 2's magic these cases allow the end of the line, a dash or a space; a further
  // digit, as in KORVANTH20, makes it no archive. Format 1 does not look at what follows its
  // magic, so Korvanth2-4 still counts as format 1.
  struct Case {
    const char* line;
    int format;  // archiveFormatOf; 0: no archive
  } cases[] = {
      {"Korvanth -4", 1},   {"Korvanth", 1},        {"KORVANTH2-4e -w3", 2}, {"KORVANTH2", 2},
      {"KORVANTH2 -4", 2},  {"KORVANTH20-4", 0},    {"KORVANTH3-4", 0},      {"KORVANTH -4", 0},
      {"KORVANTH 2 -4", 0}, {"korvanth2-4", 0},     {"Korvanth2-4", 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(archiveFormatOf(c.line), c.format) << c.line;
    EXPECT_EQ(isArchiveFirstLine(c.line), c.format == 1) << c.line;
  }
  ArchiveOptions options{4, true, 3, -1, -1, 2};
  const std::string line = formatFirstLine(options);
  EXPECT_EQ(line, "KORVANTH2-4e -w3\r\n");
  EXPECT_NE(line.substr(0, 8), std::string(kArchiveMagic));
  // No longer than format 1's line: the format costs no archive a byte.
  options.format = 1;
  // Format 2 has no space before the level, which makes room for its version digit: both lines are
  // 18 bytes with CR and LF.
  EXPECT_EQ(line.size(), formatFirstLine(options).size());
  const ArchiveOptions back = parseFirstLine(line.substr(0, line.size() - 2));
  EXPECT_EQ(back.format, 2);
  EXPECT_EQ(back.level, 4);  // the version number is no option
  EXPECT_TRUE(back.executableFlag);
  EXPECT_EQ(back.optionW, 3);
  EXPECT_EQ(parseFirstLine("Korvanth -4").format, 1);
}

// 5000000000 is above 2^32, so a size cut to 32 bits on the way out or back would return as
// 705032704.
TEST(FileList, SizesPast32BitsReadBackInFormat2Only) {
  const std::vector<ArchiveEntry> entries = {{5000000000, "big"}, {kMaxStoredSizeInFormat2, "most"}};
  ArchiveOptions options;
  options.format = 2;
  LineSource source(formatHeader(options, entries));
  EXPECT_EQ(source.line(), "KORVANTH2-0");
  const std::vector<ArchiveEntry> back = readFileList(source);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].size, 5000000000);
  EXPECT_EQ(back[1].size, kMaxStoredSizeInFormat2);
  EXPECT_GT(back[0].size, maxStoredSize(1));
  EXPECT_LE(back[1].size, maxStoredSize(2));
}

TEST(FileList, NamesKeepEveryTabAfterTheFirst) {
  // The literal is split after \x1A because the a and f of "after" are hex digits and would join
  // the escape. The line of 5 and a TAB has two characters, which is enough for an entry with an
  // empty name.
  LineSource s("12\tplain\r\n0\twith\ttab\r\n77\r\n5\t\r\n\x1A" "after");
  const std::vector<ArchiveEntry> entries = readFileList(s);
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[0].size, 12);
  EXPECT_EQ(entries[0].name, "plain");
  EXPECT_EQ(entries[1].name, "with\ttab");
  EXPECT_EQ(entries[2].size, 77);  // no TAB: an empty name
  EXPECT_EQ(entries[2].name, "");
  EXPECT_EQ(entries[3].name, "");
  // The list ends at the 0x1A line, which the reader consumes.
  EXPECT_EQ(s(), 'a');
}

// The 0x1A byte is not the only end mark: a line of a single character ends the list too, and the
// list counts as complete. The entry after it is not read.
TEST(FileList, ALineOfOneCharacterEndsTheList) {
  LineSource s("1\r\n5\tafter\r\n");
  bool complete = false;
  EXPECT_TRUE(readFileList(s, &complete).empty());
  EXPECT_TRUE(complete);
}

// Without an end line the list is incomplete, whether the input is empty, stops after a whole
// entry or breaks off inside a name.
TEST(FileList, AListCutShortIsTold) {
  for (const char* cut : {"", "5\tname\r\n", "5\tna"}) {
    LineSource s(cut);
    bool complete = true;
    readFileList(s, &complete);
    EXPECT_FALSE(complete) << cut;
  }
}

// 2147483647 is 2^31 - 1, the largest signed 32-bit size. No line ending follows the 0x1A, so
// after the list the source is at its end and gives -1.
TEST(FileList, WrittenHeaderReadsBack) {
  const std::vector<ArchiveEntry> entries = {{0, "empty"}, {2147483647, "dir/big\tname"}};
  const std::string header = formatHeader({1, false, -1, -1, -1}, entries);
  EXPECT_EQ(header, "Korvanth -1\r\n0\tempty\r\n2147483647\tdir/big\tname\r\n\x1A");
  LineSource s(header);
  EXPECT_EQ(s.line(), "Korvanth -1");
  const std::vector<ArchiveEntry> back = readFileList(s);
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].size, 2147483647);
  EXPECT_EQ(back[1].name, "dir/big\tname");
  EXPECT_EQ(s(), -1);
}

// The span points into the text and owns nothing, so the text must outlive its use.
std::span<const std::uint8_t> bytesOf(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The fixed values pin the algorithm: digests are stored in archives, and a changed hash would no
// longer match them.
TEST(FileDigest, KnownValuesAndAnySplitGiveTheSameDigest) {
  EXPECT_EQ(digestOf(bytesOf("")), 0xef46db3751d8e999u);
  EXPECT_EQ(digestOf(bytesOf("abc")), 0x44bc2cf5ad770999u);
  EXPECT_EQ(FileDigest().value(), 0xef46db3751d8e999u);
  // Longer than the hash's 32-byte stripes, so every path of its state is used.
  std::string text;
  // The i >> 3 term shifts the pattern every 8 bytes; i * 131 alone would repeat every 256.
  for (int i = 0; i < 1000; ++i) text.push_back(static_cast<char>(i * 131 + (i >> 3)));
  const std::uint64_t whole = digestOf(bytesOf(text));
  // Pieces of 31 and 33 bytes straddle the stripe boundary, 32 meets it exactly, and 999 leaves
  // one byte for a second update.
  for (std::size_t piece : {1u, 7u, 31u, 32u, 33u, 999u}) {
    FileDigest digest;
    for (std::size_t at = 0; at < text.size(); at += piece) digest.update(bytesOf(std::string_view(text).substr(at, piece)));
    EXPECT_EQ(digest.value(), whole) << piece;
  }
  text[500] ^= 1;
  EXPECT_NE(digestOf(bytesOf(text)), whole);
}

TEST(FileDigest, AFileDigestsLikeItsBytesAndAMissingFileGivesNothing) {
  // More than one read chunk, so the chunked reading is joined correctly.
  std::string content(200000, '\0');
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>(i * 7 + (i >> 9));
  std::FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  ASSERT_EQ(std::fwrite(content.data(), 1, content.size(), file), content.size());
  // Writing left the position at the end, and C requires repositioning between a write and a read
  // on one stream.
  std::rewind(file);
  EXPECT_EQ(digestOfStream(file), digestOf(bytesOf(content)));
  std::fclose(file);
  EXPECT_EQ(digestOfFile("/nonexistent-dir/no-such-file"), std::nullopt);
  // /dev/null opens but holds no bytes, so it gives the digest of empty input and not nullopt.
  EXPECT_EQ(digestOfFile("/dev/null"), digestOf({}));
}

TEST(FileDigest, TextIsSixteenLowerCaseHexDigits) {
  EXPECT_EQ(digestText(0), "0000000000000000");
  EXPECT_EQ(digestText(0x00112233445566ffu), "00112233445566ff");
  EXPECT_EQ(digestText(0xFEDCBA9876543210u), "fedcba9876543210");
}

// Builds checks as parseChecks returns them for a well-formed field, with present and valid both
// set.
ArchiveChecks checksOf(std::vector<std::uint64_t> files, std::uint64_t dictionary) {
  ArchiveChecks checks;
  checks.present = true;
  checks.valid = true;
  checks.fileDigests = std::move(files);
  checks.dictionaryDigest = dictionary;
  return checks;
}

// The field lists the file digests and then the dictionary's, divided by commas. With no files one
// value remains, so -k0000000000000000 means no file digests and a dictionary digest of 0.
TEST(CheckField, WrittenLastAndReadBack) {
  struct Case {
    ArchiveOptions options;
    ArchiveChecks checks;
    const char* line;
  } cases[] = {
      {{4, false, -1, -1, -1},
       checksOf({0x0123456789abcdefu, 0xfedcba9876543210u}, 0x00112233445566ffu),
       "Korvanth -4 -k0123456789abcdef,fedcba9876543210,00112233445566ff\r\n"},
      {{0, false, -1, -1, -1}, checksOf({}, 0), "Korvanth -0 -k0000000000000000\r\n"},
      {{9, true, 32, 10, 20},
       checksOf({0xffffffffffffffffu}, 0x1u),
       "Korvanth -9e -w32 -i10 -j20 -kffffffffffffffff,0000000000000001\r\n"},
  };
  for (const Case& c : cases) {
    const std::string line = formatFirstLine(c.options, c.checks);
    EXPECT_EQ(line, c.line);
    const std::string_view read(line.data(), line.size() - 2);
    const ArchiveChecks back = parseChecks(read);
    EXPECT_TRUE(back.present && back.valid) << c.line;
    EXPECT_EQ(back.fileDigests, c.checks.fileDigests) << c.line;
    EXPECT_EQ(back.dictionaryDigest, c.checks.dictionaryDigest) << c.line;
    EXPECT_TRUE(checksMatchEntries(back, c.checks.fileDigests.size())) << c.line;
    EXPECT_FALSE(checksMatchEntries(back, c.checks.fileDigests.size() + 1)) << c.line;
    // For an empty list size() - 1 would wrap around to a huge count instead of testing one entry
    // fewer.
    if (!c.checks.fileDigests.empty()) {
      EXPECT_FALSE(checksMatchEntries(back, c.checks.fileDigests.size() - 1)) << c.line;
    }

    // A reader that knows only the options reads the same ones ...
    const ArchiveOptions options = parseFirstLine(read);
    EXPECT_EQ(options.level, c.options.level) << c.line;
    EXPECT_EQ(options.executableFlag, c.options.executableFlag) << c.line;
    EXPECT_EQ(options.optionW, c.options.optionW) << c.line;
    EXPECT_EQ(options.optionI, c.options.optionI) << c.line;
    EXPECT_EQ(options.optionJ, c.options.optionJ) << c.line;
    // ... and without the field the line is the one written without checks.
    const std::size_t field = line.find(" -k");
    ASSERT_NE(field, std::string::npos);
    EXPECT_EQ(line.substr(0, field) + "\r\n", formatFirstLine(c.options)) << c.line;
  }
}

// An upper-case -K is not a check field. Absent checks do not match even 0 entries, so a missing
// field cannot pass for a verified empty list.
TEST(CheckField, AbsentChecksChangeNothing) {
  const ArchiveOptions options{3, true, 5, -1, -1};
  const std::vector<ArchiveEntry> entries = {{4, "a"}, {0, "b"}};
  EXPECT_EQ(formatHeader(options, entries, ArchiveChecks{}), formatHeader(options, entries));
  for (const char* line : {"Korvanth -3e -w5", "Korvanth -0", "Korvanth -9 -x -K1234567890abcdef"}) {
    const ArchiveChecks checks = parseChecks(line);
    EXPECT_FALSE(checks.present) << line;
    EXPECT_FALSE(checksMatchEntries(checks, 0)) << line;
  }
}

TEST(CheckField, HeaderWithChecksPutsTheFieldOnlyInTheFirstLine) {
  const std::vector<ArchiveEntry> entries = {{4, "a"}, {0, "b"}};
  const std::string header = formatHeader({1, false, -1, -1, -1}, entries, checksOf({0xa, 0xb}, 0xc));
  EXPECT_EQ(header,
            "Korvanth -1 -k000000000000000a,000000000000000b,000000000000000c\r\n"
            "4\ta\r\n0\tb\r\n\x1A");
}

// A malformed field still sets present, which lets a reader tell a damaged field from an archive
// written without one.
TEST(CheckField, MalformedFieldIsPresentButNotValid) {
  const char* lines[] = {
      "Korvanth -4 -k",                                    // no value
      "Korvanth -4 -k012345678abcdef",                     // 15 digits
      "Korvanth -4 -k0123456789abcdef0",                   // 17 digits
      "Korvanth -4 -k0123456789ABCDEF",                    // upper case
      "Korvanth -4 -k0123456789abcdeg",                    // not hex
      "Korvanth -4 -k0123456789abcdeffedcba9876543210",    // missing comma
      "Korvanth -4 -k0123456789abcdef,",                   // trailing comma
      "Korvanth -4 -k,0123456789abcdef",                   // leading comma
      "Korvanth -4 -k0123456789abcdef,,fedcba9876543210",  // empty value
      "Korvanth -4 -k0123456789abcdef ",                   // trailing text
      "Korvanth -4 -k 0123456789abcdef",                   // space before the values
      "Korvanth -4-k0123456789abcdef",                     // not its own field
      "Korvanth -4 -k0123456789abcdef -k0123456789abcdef", // twice
      "Korvanth -4 -k0123456789abcdef -w3",                // not the last field
      "Korvanth -4 -k-123456789abcdef",                    // a sign is no digit
  };
  for (const char* line : lines) {
    const ArchiveChecks checks = parseChecks(line);
    EXPECT_TRUE(checks.present) << line;
    EXPECT_FALSE(checks.valid) << line;
    // Passes the checks' own digest count, so the refusal must come from valid being false and not
    // from a wrong count.
    EXPECT_FALSE(checksMatchEntries(checks, checks.fileDigests.size())) << line;
  }
}

}  // namespace
}  // namespace korvanth
