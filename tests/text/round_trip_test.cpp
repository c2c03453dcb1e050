// Round trips of hostile and random text-like files through the transform
// as the archiver codes them (detected or forced flags, with the fallback),
// the files of a run sharing one side stream as in an archive.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "tests/text/text_fixture.h"
#include "text/text_detection.h"
#include "text/transform_check.h"
#include "text/transform_flags.h"

namespace korvanth {
namespace {

using testing::Bytes;
using testing::bytes;

// Each word needs its line feed, the last one too: the dictionary drops an unterminated word, and
// the random file generator splits this list at the same character.
const char* const kWordList =
    "the\nof\nand\nto\nin\nis\nyou\nthat\nit\nhe\nwas\nfor\non\nare\nas\nwith\nhis\nthey\nat\nbe\nthis\nhave\n"
    "from\nor\none\nhad\nby\nword\nbut\nnot\nwhat\nall\nwere\nwhen\nwe\nthere\ncan\nan\nyour\nwhich\ntheir\n"
    "said\nif\ndo\nwill\neach\nabout\nhow\nup\nout\nthem\nthen\nshe\nmany\nsome\nso\nthese\nwould\nother\n"
    "into\nhas\nmore\nher\ntwo\nlike\nhim\nsee\ntime\ncould\nno\nmake\nthan\nfirst\nbeen\nits\nwho\nnow\n"
    "people\nmy\nmade\nover\ndid\ndown\nonly\nway\nfind\nuse\nmay\nwater\nlong\nlittle\nvery\nafter\nwords\n"
    "called\njust\nwhere\nmost\nknow\nget\nthrough\nback\nmuch\nbefore\ngo\ngood\nnew\nwrite\nour\nused\n"
    "me\nman\ntoo\nany\nday\nsame\nright\nlook\nthink\nalso\naround\nanother\ncame\ncome\nwork\nthree\n"
    "understand\nunderstanding\nnation\nnational\ninternational\nhappiness\ncomputer\nwonderful\n";

// Encoder, decoder and detection must use the same dictionary, since coded words stand for its
// word numbers.
const WordDictionary& words() {
  static const WordDictionary d = testing::dictionaryOf(kWordList);
  return d;
}

// Codes files one after another as a run does, then decodes them in order.
class RunSimulation {
 public:
  // Adds a file coded with `flags` (-1: the detected flags); returns the
  // flags it was coded with.
  int add(const Bytes& file, int flags = -1) {
    // Any negative value asks for detection, so flag sets passed in must not be negative.
    if (flags < 0) flags = detectTextFlags(file, words());
    // The flags that come back may differ from those requested when the transform falls back,
    // which is why add() returns t.flags.
    auto t = transformSafely(file, flags, static_cast<std::int64_t>(file.size()), words());
    // The file's line-break records join the run's shared encoder here. Files must be decoded in
    // the order they were added, or each would read another file's records.
    t.side.replay(sideEncoder_);
    files_.push_back(file);
    coded_.push_back(std::move(t.bytes));
    return t.flags;
  }

  // Decodes every file; reports the first difference.
  ::testing::AssertionResult decodesBack() {
    // Finishes the shared side encoder, so the tests call this once, after the last add().
    Bytes side = sideEncoder_.finishTrailer();
    // The decoder gets the trailer without its last four bytes. The trailer must hold at least
    // four, or the unsigned size would wrap.
    side.resize(side.size() - 4);
    // One side decoder serves the whole run and is not restarted between files: each file goes on
    // where the one before it stopped.
    LineBreakSideDecoder sideDecoder;
    sideDecoder.start(side);
    for (std::size_t i = 0; i < files_.size(); ++i) {
      testing::VectorInput in(coded_[i]);
      testing::VectorOutput out;
      const auto length = static_cast<std::int64_t>(files_[i].size());
      TransformDecoder decoder(words(), in, sideDecoder, out, length, length, ProgressDisplay(nullptr));
      decoder.run();
      // Each coded file sits in its own buffer, so a decoder that stops early or reads too far
      // could still produce the right output. Comparing the consumed count catches that.
      if (in.consumed() != coded_[i].size())
        return ::testing::AssertionFailure() << "file " << i << " read " << in.consumed() << " of "
                                             << coded_[i].size() << " bytes";
      if (out.bytes != files_[i])
        return ::testing::AssertionFailure() << "file " << i << " differs: " << show(files_[i]) << " became "
                                             << show(out.bytes);
    }
    return ::testing::AssertionSuccess();
  }

 private:
  static std::string show(const Bytes& b) {
    std::string s;
    // Long files are cut to 200 bytes to keep failure messages readable.
    for (std::size_t i = 0; i < b.size() && i < 200; ++i)
      s += b[i] >= 32 && b[i] < 127 ? std::string(1, static_cast<char>(b[i])) : "\\x" + std::to_string(b[i]) + ";";
    return "\"" + s + (b.size() > 200 ? "...\"" : "\"");
  }

  LineBreakSideEncoder sideEncoder_;
  std::vector<Bytes> files_, coded_;
};

std::string repeat(const std::string& s, int n) {
  std::string r;
  for (int i = 0; i < n; ++i) r += s;
  return r;
}

// Each file presses on one edge of the transform: reserved bytes, line ends, very long words, odd
// capitals, punctuation, or an ending in the middle of a pattern. The size and first bytes of the
// file with 1023 capitals are also used below to recognise it.
std::vector<Bytes> hostileFiles() {
  std::vector<Bytes> files;
  auto add = [&](const std::string& s) { files.push_back(bytes(s)); };
  Bytes everyByte;
  // The cast wraps at 256, so each byte value occurs twice, in ascending order.
  for (int i = 0; i < 512; ++i) everyByte.push_back(static_cast<std::uint8_t>(i));
  files.push_back(everyByte);
  Bytes inText = bytes("the word ");
  // Bytes that need an escape under the default flags, each set between dictionary words.
  for (int b : {6, 7, 8, 11, 12, 127}) {
    inText.push_back(static_cast<std::uint8_t>(b));
    for (char c : std::string("word the ")) inText.push_back(static_cast<std::uint8_t>(c));
  }
  // Bytes from 128 up are also the bytes of codewords. Multiples of 3 are followed by a space, the
  // others by a letter.
  for (int b = 128; b < 256; ++b) {
    inText.push_back(static_cast<std::uint8_t>(b));
    inText.push_back(b % 3 == 0 ? ' ' : 'a');
  }
  files.push_back(inText);
  add(repeat("the people of the nation\r\nsaid that it was good\r\n", 40));
  add(repeat("the people of the nation\nsaid that it was good\n", 40));
  add(repeat("the people\r\nof the nation\nsaid it\r\n", 30) + "end\n");  // mixed line ends
  add(repeat(" one line starts with a space\n  two spaces start this\n", 30));
  add(repeat("the people\n said\n", 1200));                              // switches on flagNewlineSpace
  // The same indented text, now ending in a line feed and one space, then in a line feed and two.
  add(repeat("the people\n said\n", 1200) + "\n ");
  add(repeat("the people\n said\n", 1200) + "\n  ");
  // Word lengths on either side of 1024, and one past twice that.
  add(std::string(1023, 'a') + " " + std::string(1024, 'b') + " " + std::string(2050, 'c'));
  // The one file that cannot be transformed with case markers on: 1023 capitals running straight
  // into small letters.
  add(std::string(1023, 'A') + "bcd");
  // The neighbours of that case: 1024 capitals before the small letters, and 1022.
  add(std::string(1023, 'A') + "Bcd " + std::string(1022, 'A') + "bcd");
  add("T" + std::string(1500, 'h') + "e the " + std::string(1023, 'Z'));
  add("HELLO World hELLO HeLLo ABc aB THE The tHe UNDERSTANDING Understanding NATIONal IBM's");
  add("(the), [of]; and. 'to' \"in\" {is} you! that? it: he- -was for/on are_as");
  add("the nation,");
  add("the,,, nation.. said,\n,word");
  // From here on the files are tiny and end inside or just after a line break, space or comma.
  add("line\n ");
  add("line\n");
  add("line\r\n");
  add("line\r");
  add("\n \n \n");
  add(" ");
  add("\n");
  add(",");
  return files;
}

// -1 leaves the choice to detection; the others are forced whatever the file holds, down to 0,
// which asks for no feature at all.
constexpr int kFlagSets[] = {
    -1,
    kDefaultTransformFlags,
    kDefaultTransformFlags | flagNewlineSpace,
    kDefaultTransformFlags & ~flagMarkerSwap,
    flagDictionary | flagPartialMatch | flagLineBreaks,
    flagMarkerSwap | flagCaseMarkers | flagPunctuation | flagPartialMatch,
    flagLineBreaks | flagNewlineSpace | flagPartialMatch,
    0,
};

TEST(TransformRoundTrip, HostileFilesUnderEveryFlagSet) {
  for (int flags : kFlagSets) {
    // A new run for each flag set, so its files share a side stream with each other but not with
    // another set.
    RunSimulation run;
    for (const Bytes& f : hostileFiles()) run.add(f, flags);
    EXPECT_TRUE(run.decodesBack()) << "flags " << flags;
  }
}

TEST(TransformRoundTrip, HostileFilesNeedTheFallbackOnlyForTheKnownCase) {
  // Only the 1023-capitals file cannot be transformed; every other one keeps
  // its flags (the newline-space toggle aside, for the files ending in a line
  // feed and one space).
  for (int flags : kFlagSets) {
    for (const Bytes& f : hostileFiles()) {
      const int detected = flags < 0 ? detectTextFlags(f, words()) : flags;
      const int coded = transformSafely(f, detected, static_cast<std::int64_t>(f.size()), words()).flags;
      // 1023 capitals and "bcd" make 1026 bytes, with the 'b' at index 1023.
      const bool knownCase = f.size() == 1026 && f[0] == 'A' && f[1023] == 'b';
      // Case markers work only together with the marker swap, so without both flags this file
      // keeps its flags like the others.
      if (knownCase && (detected & flagCaseMarkers) && (detected & flagMarkerSwap)) {
        EXPECT_EQ(coded, 0);
      } else {
        // The newline-space bit is masked on both sides because transformSafely may change it
        // alone without giving up the other flags.
        EXPECT_EQ(coded & ~flagNewlineSpace, detected & ~flagNewlineSpace)
            << "flags " << flags << ", file of " << f.size() << " bytes starting " << f[0];
      }
    }
  }
}

TEST(TransformRoundTrip, IndentedLinesSwitchOnNewlineSpace) {
  // Each repeat holds one line feed followed by a single space, so 1200 repeats pass the limit of
  // 1000 that detection sets for this flag.
  const Bytes f = bytes(repeat("the people\n said\n", 1200));
  EXPECT_NE(detectTextFlags(f, words()) & flagNewlineSpace, 0);
  EXPECT_NE(detectTextFlags(f, words()) & flagLineBreaks, 0);
}

// Text-like files: dictionary words in every case, other words, numbers,
// punctuation, runs of spaces, both line ends, now and then any byte.
Bytes randomTextFile(std::mt19937& rng) {
  // Split once and reused by later calls. No entry is empty, which the indexing of first and last
  // letters below relies on.
  static const std::vector<std::string> pool = [] {
    std::vector<std::string> p;
    std::string w;
    for (const char* c = kWordList; *c; ++c) {
      if (*c == '\n') {
        p.push_back(w);
        w.clear();
      } else {
        w += *c;
      }
    }
    // Words outside the dictionary, some built around one of its words: "nationhood" starts with
    // "nation" and "unthe" ends in "the".
    for (const char* extra : {"zebra", "qwxy", "Korvanth", "x", "nationhood", "unthe", "ed", "A", "I"}) p.push_back(extra);
    return p;
  }();
  static const char* const gaps[] = {" ", " ", " ", " ", "\n", "\r\n", "  ", "\n ", "\n  ", ", ", ". ", ",\n",
                                     ".\n", "'", " (", ") ", "\t", "-", "\n\n", "\r\n ", "; ", "\"", "!"};
  std::uniform_int_distribution<int> pick(0, 999);
  const bool crlf = pick(rng) < 300;
  // Between 20 and 419 words.
  const int tokens = 20 + pick(rng) % 400;
  Bytes f;
  for (int t = 0; t < tokens; ++t) {
    std::string w = pool[static_cast<std::size_t>(pick(rng)) % pool.size()];
    const int c = pick(rng);
    // Of 1000 draws, 120 capitalise the first letter, 50 the whole word and 15 the last letter, 15
    // replace the word with a number, and the other 800 leave it alone.
    if (c < 120) w[0] = static_cast<char>(toUpper(w[0]));
    else if (c < 170) for (char& ch : w) ch = static_cast<char>(toUpper(ch));
    else if (c < 185) w[w.size() - 1] = static_cast<char>(toUpper(w.back()));
    else if (c < 200) w = std::to_string(pick(rng));
    for (char ch : w) f.push_back(static_cast<std::uint8_t>(ch));
    const int g = pick(rng);
    // One gap in fifty is a single arbitrary byte. The rest come from the table, where a plain
    // space is listed four times to make it the commonest.
    if (g < 20) {
      f.push_back(static_cast<std::uint8_t>(pick(rng) % 256));
    } else {
      std::string gap = gaps[static_cast<std::size_t>(g) % (sizeof gaps / sizeof *gaps)];
      // Only the bare line feed becomes CR LF; gaps such as ",\n" keep theirs, so these files can
      // have mixed line ends.
      if (crlf && gap == "\n") gap = "\r\n";
      for (char ch : gap) f.push_back(static_cast<std::uint8_t>(ch));
    }
  }
  return f;
}

// KORVANTH_PROPERTY_ROUNDS makes the run longer (tools/check_text_round_trips.sh).
int propertyRounds() {
  const char* rounds = std::getenv("KORVANTH_PROPERTY_ROUNDS");
  // Text that does not start with a number gives 0, and then no files are run.
  return rounds != nullptr ? std::atoi(rounds) : 6;
}

TEST(TransformRoundTrip, RandomTextLikeFiles) {
  // The fixed seed makes a failing round repeatable with the same standard library, and a longer
  // run starts with the same files as a short one.
  std::mt19937 rng(20240611);
  int fallbacks = 0, files = 0;
  const int rounds = propertyRounds();
  for (int round = 0; round < rounds; ++round) {
    RunSimulation run;
    for (int i = 0; i < 40; ++i, ++files) {
      const Bytes f = randomTextFile(rng);
      // Drawn from the same generator as the file, so changing the order or number of draws
      // changes all later files.
      const int flags = kFlagSets[static_cast<std::size_t>(rng() % (sizeof kFlagSets / sizeof *kFlagSets))];
      const int detected = flags < 0 ? detectTextFlags(f, words()) : flags;
      // Detection is resolved before add() so that a result of 0 can be told apart: it is a
      // fallback only if some flag had been requested.
      if (run.add(f, detected) == 0 && detected != 0) ++fallbacks;
    }
    // Stops at the first bad round; by default there are 6 rounds of 40 files, 240 in all.
    ASSERT_TRUE(run.decodesBack()) << "round " << round;
  }
  // None of these files holds a known lossy pattern: none needs the fallback.
  EXPECT_EQ(fallbacks, 0) << "of " << files << " files";
}

}  // namespace
}  // namespace korvanth
