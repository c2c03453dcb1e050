#include <gtest/gtest.h>

#include <array>
#include <string>

#include "model/word_model.h"
#include "model_harness.h"

namespace korvanth {
namespace {

struct WordView {
  std::array<std::uint32_t, WordModel::kWords> words;
  int column;
  int above;
  std::int64_t lastNewline;
  std::int64_t prevNewline;
};

// The word model's byte-level state after it has taken in every byte of `text`.
WordView afterText(std::string_view text) {
  testing::ModelHarness harness;
  WordModel model(harness.state());
  harness.codeBytes(model, text);
  WordView view{{}, model.column(), model.above(), model.lastNewline(), model.prevNewline()};
  for (int i = 0; i < WordModel::kWords; ++i) view.words[i] = model.wordHash(i);
  return view;
}

std::uint32_t hashOf(std::string_view word) { return afterText(word).words[0]; }

TEST(WordModel, FoldsAsciiCaseOnlyAndTreatsHighBytesAsLetters) {
  const std::uint32_t hello = hashOf("hello");
  ASSERT_NE(hello, 0u);
  EXPECT_EQ(hashOf("Hello"), hello);
  EXPECT_EQ(hashOf("hELLO"), hello);
  EXPECT_NE(hashOf("help"), hello);
  // Bytes 128..255 continue a word and are not folded.
  EXPECT_NE(hashOf("ab\xC9"), hashOf("ab"));
  EXPECT_NE(hashOf("ab\x80"), hashOf("ab\xE9"));
  EXPECT_EQ(afterText("ab\x80z").words[1], 0u);
  // The bytes next to the letter ranges are not letters: each ends the word.
  for (std::string_view edge : {"@", "[", "`", "{", "\x7F", "0"}) {
    const WordView view = afterText(std::string("ab") + std::string(edge));
    EXPECT_EQ(view.words[0], 0u) << edge;
    EXPECT_EQ(view.words[1], hashOf("ab")) << edge;
  }
}

TEST(WordModel, RunOfNonLettersEndsAWordOnce) {
  const WordView view = afterText("One, \n\t two");
  EXPECT_EQ(view.words[0], hashOf("two"));
  EXPECT_EQ(view.words[1], hashOf("one"));
  EXPECT_EQ(view.words[2], 0u);

  // The four completed words move down one place per word.
  const WordView six = afterText("one two  three\nfour--five six");
  EXPECT_EQ(six.words[0], hashOf("six"));
  EXPECT_EQ(six.words[1], hashOf("five"));
  EXPECT_EQ(six.words[2], hashOf("four"));
  EXPECT_EQ(six.words[3], hashOf("three"));
  EXPECT_EQ(six.words[4], hashOf("two"));
}

std::string patternLine(int length, char first) {
  std::string line;
  for (int i = 0; i < length; ++i) line += static_cast<char>(first + i % 23);
  return line;
}

TEST(WordModel, ColumnAndAboveAroundTheFirstLineFeeds) {
  const std::string longFirst = patternLine(300, 'a');
  const std::string longSecond = longFirst + "\n" + patternLine(280, 'A');
  struct Case {
    std::string text;
    int column;
    int above;
    std::int32_t lastNewline;
    std::int32_t prevNewline;
  };
  const Case cases[] = {
      // Before any line feed the virtual line starts sit at -2 and -3, so
      // "above" is the previous byte.
      {"x", 3, 'x', -2, -3},
      {"abc", 5, 'c', -2, -3},
      {"\n", 1, 0, 0, -2},
      // On the second line "above" is one place left of the same column of
      // the first line.
      {"ab\ncdef", 5, 'c', 2, -2},
      {"abc\nd", 2, 'a', 3, -2},
      {"ab\ncd\nef", 3, '\n', 5, 2},
      {"abcd\nef\ng", 2, 'f', 7, 4},
      {"ab\n\n", 1, '\n', 3, 2},
      // Long lines: the column stops at 255 and "above" with it.
      {longFirst.substr(0, 260), 255, longFirst[252], -2, -3},
      {longSecond, 255, longSecond[253], 300, -2},
      {longSecond + "\n" + patternLine(270, '0'), 255, longSecond[300 + 255], 581, 300},
  };
  for (const Case& c : cases) {
    const WordView view = afterText(c.text);
    const std::string label = c.text.size() > 12 ? "long text of " + std::to_string(c.text.size()) : c.text;
    EXPECT_EQ(view.column, c.column) << label;
    EXPECT_EQ(view.above, c.above) << label;
    EXPECT_EQ(view.lastNewline, c.lastNewline) << label;
    EXPECT_EQ(view.prevNewline, c.prevNewline) << label;
  }
}

}  // namespace
}  // namespace korvanth
