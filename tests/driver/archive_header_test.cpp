/*
 * Checks how the text header of an archive is read and written: single lines, the options in the
 * first line, then the list of files. LineSource plays the input stream, handing out one byte per
 * call and keeping its position, so a test can read a line, then a list, and then see which byte
 * comes next. Options and file lists are also written and read back, which ties the two directions
 * together.
 */
#include <gtest/gtest.h>

#include <string>

#include "driver/archive_header.h"

namespace korvanth {
namespace {

// Reads successive lines of `bytes` by the header's line rule.
class LineSource {
 public:
  explicit LineSource(std::string bytes) : bytes_(std::move(bytes)) {}
  // The cast keeps bytes above 127 positive, so that 0xFF is not mistaken for the -1 that marks
  // the end.
  int operator()() { return position_ < bytes_.size() ? static_cast<unsigned char>(bytes_[position_++]) : -1; }
  // Hands over the object itself as the byte source, so each call goes on where the last one
  // stopped.
  std::string line() { return readHeaderLine(*this); }
  std::size_t position() const { return position_; }

 private:
  std::string bytes_;
  std::size_t position_ = 0;
};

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
  // The length 9 counts the TAB, the CR, 0x01 and 0x1A. The literal is split after \x01 because
  // the following 'd' would otherwise be read as another hex digit.
  LineSource s(std::string("a\tb\rXc\x01" "d\x1A", 9));
  EXPECT_EQ(s.line(), "a\tb");  // CR ends the line and takes 'X' with it
  EXPECT_EQ(s.line(), "c");     // any byte below 32 ends a line
  EXPECT_EQ(s.line(), "d");
  EXPECT_EQ(s.position(), 9u);
}

TEST(HeaderLines, EndOfInputEndsTheLastLineAndIsTold) {
  LineSource s("ended\nno end");
  // Starts with the opposite of the expected answer, so the check fails if the flag is never set.
  bool atEnd = true;
  EXPECT_EQ(readHeaderLine(s, &atEnd), "ended");
  EXPECT_FALSE(atEnd);
  EXPECT_EQ(readHeaderLine(s, &atEnd), "no end");
  EXPECT_TRUE(atEnd);
}

TEST(HeaderLines, LeadingNumberFollowsTheDecimalConversionRule) {
  // Leading blanks and a sign are accepted, reading stops at the first character that is no digit,
  // and text without a number gives 0.
  struct Case {
    const char* text;
    std::int64_t value;
  } cases[] = {{"1234\tname", 1234}, {"  +17x", 17}, {"-3", -3}, {"abc", 0}, {"", 0}, {"\t 8", 8}, {"0042", 42}};
  for (const Case& c : cases) EXPECT_EQ(leadingNumber(c.text), c.value) << c.text;
  // Absurd lengths saturate instead of wrapping into small or negative sizes.
  EXPECT_GT(leadingNumber("99999999999999999999999999999"), 0x7FFFFFFF);
  EXPECT_LT(leadingNumber("-99999999999999999999999999999"), 0);
}

TEST(FirstLine, WrittenOptionsReadBack) {
  // -1 marks an option that was not given and is left out of the line, whereas 0 is a real value
  // and is written as "-w0".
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
    // parseFirstLine() expects the line without its ending, so the CR and LF are cut off first.
    const ArchiveOptions back = parseFirstLine(line.substr(0, line.size() - 2));
    EXPECT_EQ(back.level, c.options.level) << c.line;
    EXPECT_EQ(back.executableFlag, c.options.executableFlag) << c.line;
    EXPECT_EQ(back.optionW, c.options.optionW) << c.line;
    EXPECT_EQ(back.optionI, c.options.optionI) << c.line;
    EXPECT_EQ(back.optionJ, c.options.optionJ) << c.line;
  }
}

TEST(FirstLine, ReaderTakesValuesAsWrittenAndIgnoresTheRest) {
  // "-3" sets the level to 3 and "-7e" replaces it with 7 and sets the flag. "-x" and the lone "-"
  // change nothing.
  const ArchiveOptions o = parseFirstLine("Korvanth -3 -w99 -i-4 -W5 -x -7e -");
  EXPECT_EQ(o.level, 7);  // the last level digit wins
  EXPECT_TRUE(o.executableFlag);
  EXPECT_EQ(o.optionW, 99);  // not clamped; upper-case W is not read
  EXPECT_EQ(o.optionI, -4);
  EXPECT_EQ(o.optionJ, -1);
  // A "-" in the first position is not an option.
  EXPECT_EQ(parseFirstLine("-5").level, 0);
}

TEST(FirstLine, OnlyTheMagicMakesAnArchive) {
  EXPECT_TRUE(isArchiveFirstLine("Korvanth -0"));
  EXPECT_TRUE(isArchiveFirstLine("Korvanth"));
  EXPECT_FALSE(isArchiveFirstLine("Korvant"));
  EXPECT_FALSE(isArchiveFirstLine("korvanth -0"));
  EXPECT_FALSE(isArchiveFirstLine(""));
}

TEST(FileList, NamesKeepEveryTabAfterTheFirst) {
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

TEST(FileList, ALineOfOneCharacterEndsTheList) {
  // The line "1" ends the list just as 0x1A does, so the entry after it is not read, and the list
  // still counts as complete.
  LineSource s("1\r\n5\tafter\r\n");
  bool complete = false;
  EXPECT_TRUE(readFileList(s, &complete).empty());
  EXPECT_TRUE(complete);
}

TEST(FileList, AListCutShortIsTold) {
  // The cuts fall before any line, after a whole line and inside a name. Without an end mark, each
  // one is incomplete.
  for (const char* cut : {"", "5\tname\r\n", "5\tna"}) {
    LineSource s(cut);
    bool complete = true;
    readFileList(s, &complete);
    EXPECT_FALSE(complete) << cut;
  }
}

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
  // Nothing is left after the list, so the end mark was consumed and was the header's last byte.
  EXPECT_EQ(s(), -1);
}

}  // namespace
}  // namespace korvanth
