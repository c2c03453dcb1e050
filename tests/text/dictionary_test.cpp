#include <gtest/gtest.h>

#include <string>

#include "tests/text/text_fixture.h"
#include "text/codeword.h"
#include "text/word_dictionary.h"

namespace korvanth {
namespace {

using testing::bytes;
using testing::dictionaryOf;

std::string wordAt(const WordDictionary& d, std::int32_t n) {
  const auto t = d.wordText(n);
  return std::string(t.begin(), t.end());
}

TEST(WordDictionaryLoad, CrLfAndLfGiveTheSameNumbers) {
  const auto lf = dictionaryOf("the\nof\nand\n");
  const auto crlf = dictionaryOf("the\r\nof\r\nand\r\n");
  for (const char* w : {"the", "of", "and"}) {
    EXPECT_NE(lf.findWord(bytes(w)), 0) << w;
    EXPECT_EQ(lf.findWord(bytes(w)), crlf.findWord(bytes(w))) << w;
  }
  EXPECT_EQ(crlf.findWord(bytes("and")), 3);
  EXPECT_EQ(crlf.nextWordNumber(), 4);
}

TEST(WordDictionaryLoad, BlankLinesAndOtherTerminators) {
  // The first blank line is an empty word with its own number; later empty
  // words collide in slot 0 and use up no number. Space and tab end words too;
  // a CR swallows the byte after it whatever it is.
  const auto d = dictionaryOf("a\n\nb\n\n\nc d\te\rXf\n");
  EXPECT_EQ(d.findWord(bytes("a")), 1);
  EXPECT_EQ(d.wordText(2).size(), 0u);
  EXPECT_EQ(d.findWord(bytes("b")), 3);
  EXPECT_EQ(d.collisions(), 2);
  EXPECT_EQ(d.findWord(bytes("c")), 4);
  EXPECT_EQ(d.findWord(bytes("d")), 5);
  EXPECT_EQ(d.findWord(bytes("e")), 6);
  EXPECT_EQ(d.findWord(bytes("f")), 7);
  EXPECT_EQ(d.findWord(bytes("Xf")), 0);
}

TEST(WordDictionaryLoad, LastWordNeedsATerminator) {
  const auto d = dictionaryOf("one\ntwo");
  EXPECT_EQ(d.findWord(bytes("one")), 1);
  EXPECT_EQ(d.findWord(bytes("two")), 0);
  EXPECT_EQ(d.nextWordNumber(), 2);
  EXPECT_EQ(dictionaryOf("").nextWordNumber(), 1);
}

TEST(WordDictionaryLoad, DuplicatesKeepTheFirstNumberAndUseUpTheirOwn) {
  const auto d = dictionaryOf("x\ny\nx\nz\n");
  EXPECT_EQ(d.findWord(bytes("x")), 1);
  EXPECT_EQ(wordAt(d, 3), "x");
  EXPECT_EQ(d.findWord(bytes("z")), 4);
}

TEST(WordDictionaryLoad, WordsWithAllThreeSlotsTakenAreDropped) {
  // Five 3-byte words with one hash: the fourth and fifth find no free slot;
  // the word after them takes the next free number.
  const auto d = dictionaryOf("az!\nay8\naxO\nawf\nav}\nnext\n");
  EXPECT_EQ(dictionaryHash(bytes("az!")), dictionaryHash(bytes("av}")));
  EXPECT_EQ(d.collisions(), 2);
  EXPECT_EQ(d.findWord(bytes("axO")), 3);
  EXPECT_EQ(d.findWord(bytes("awf")), 0);
  EXPECT_EQ(d.findWord(bytes("av}")), 0);
  EXPECT_EQ(d.findWord(bytes("next")), 4);
  EXPECT_EQ(d.lastWordNumber(), 4);
}

TEST(WordDictionaryLoad, WordsLongerThan255BytesAreSkipped) {
  const std::string longest(255, 'q'), tooLong(256, 'r');
  const auto d = dictionaryOf(tooLong + "\n" + longest + "\nend\n");
  EXPECT_EQ(d.skippedLongWords(), 1);
  EXPECT_EQ(d.findWord(bytes(longest)), 1);
  EXPECT_EQ(d.findWord(bytes("end")), 2);
  EXPECT_EQ(d.findWord(bytes(tooLong)), 0);
}

TEST(WordDictionaryLoad, ManyEmptyWordsStayInBounds) {
  // Runs of terminators: every byte ends an empty word; a store sized from
  // the file would be too small for them.
  const auto d = dictionaryOf(std::string(100000, '\n') + "w\n");
  EXPECT_EQ(d.findWord(bytes("w")), 2);
  EXPECT_EQ(d.collisions(), 99999);
}

TEST(WordDictionaryLoad, StopsAtTheEndOfTheCodewordSpace) {
  std::string content;
  const int words = 2 * kMaxWordNumbers;  // enough to fill the numbers despite dropped words
  for (int i = 0; i < words; ++i) {
    for (int v = i; ; v /= 26) {
      content += static_cast<char>('a' + v % 26);
      if (v < 26) break;
    }
    content += '\n';
  }
  const auto d = dictionaryOf(content);
  EXPECT_EQ(d.nextWordNumber(), kMaxWordNumbers);
  EXPECT_EQ(d.lastWordNumber(), kMaxWordNumbers);
  // The last stored word lies beyond the usable numbers: decodable, never found.
  EXPECT_EQ(d.findWord(d.wordText(kMaxWordNumbers)), 0);
  EXPECT_EQ(d.findWord(d.wordText(kMaxWordNumbers - 1)), kMaxWordNumbers - 1);
  EXPECT_TRUE(d.isAssigned(kMaxWordNumbers));
  EXPECT_FALSE(d.isAssigned(kMaxWordNumbers + 1));
}

TEST(Codeword, BytesAtTheRangeBoundaries) {
  struct Case {
    std::int32_t word;
    std::vector<std::uint8_t> code;
  };
  const Case cases[] = {
      {1, {0x80}},
      {64, {0xBF}},
      {65, {0xC0, 0x80}},
      {2112, {0xDF, 0xBF}},
      {2113, {0xE0, 0xC0, 0x80}},
      {34880, {0xEF, 0xDF, 0xBF}},
      {34881, {0xF0, 0xE0, 0xC0, 0x80}},
      {kMaxWordNumbers - 1, {0xFF, 0xEF, 0xDF, 0xBE}},
  };
  for (const Case& c : cases) {
    const Codeword code = codewordFor(c.word);
    EXPECT_EQ(std::vector<std::uint8_t>(code.bytes, code.bytes + code.length), c.code) << c.word;
  }
}

TEST(Codeword, ParseInvertsEveryCodeword) {
  for (std::int32_t w = 1; w < kMaxWordNumbers; ++w) {
    const Codeword code = codewordFor(w);
    int next = 1;
    bool bad = true;
    const std::int32_t parsed = parseCodeword(code.bytes[0], [&] { return code.bytes[next++]; }, bad);
    ASSERT_EQ(parsed, w);
    ASSERT_EQ(next, code.length);
    ASSERT_FALSE(bad);
  }
}

TEST(Codeword, ParseOfCutAndMalformedCodewords) {
  bool bad = false;
  EXPECT_EQ(parseCodeword(0xF0, [] { return -1; }, bad), -1);
  int calls = 0;
  EXPECT_EQ(parseCodeword(0xE0, [&] { return ++calls == 1 ? 0xC0 : -1; }, bad), -1);
  // A byte below 128 counts as digit 0.
  EXPECT_EQ(parseCodeword(0xC0, [] { return 'x'; }, bad), 65);
  // A fourth byte that is not final is reported and not added.
  const std::uint8_t code[] = {0xF0, 0xE0, 0xC0, 0xC5};
  int next = 1;
  EXPECT_EQ(parseCodeword(code[0], [&] { return code[next++]; }, bad), 34881);
  EXPECT_TRUE(bad);
}

}  // namespace
}  // namespace korvanth
