#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace korvanth::fuzz {

namespace {

namespace fs = std::filesystem;

// Frequent words of English prose, in rough order of frequency.
constexpr const char* kCommonWords[] = {
    "the",   "of",    "and",   "to",    "a",     "in",    "is",    "that",  "for",   "it",    "as",    "was",
    "with",  "be",    "by",    "on",    "not",   "he",    "this",  "are",   "or",    "his",   "from",  "at",
    "which", "but",   "have",  "an",    "had",   "they",  "you",   "were",  "their", "one",   "all",   "we",
    "can",   "her",   "has",   "there", "been",  "if",    "more",  "when",  "will",  "would", "who",   "so",
    "no",    "she",   "other", "its",   "may",   "these", "what",  "them",  "than",  "some",  "him",   "time",
    "into",  "only",  "do",    "could", "new",   "about", "two",   "then",  "said",  "like",  "also",  "very",
    "little", "see",  "down",  "out",   "up",    "Alice", "thought", "way", "first", "made",  "over",  "such",
    "file",  "data",  "code",  "int",   "return", "void", "char",  "include", "html", "body", "div",   "href",
};

// The folder lives as long as the process; it goes at a normal exit (the
// end of a fuzzing run), and stays after a crash, with the crash's files.
fs::path makePrivateFolder() {
  fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
  std::string pattern = (base / "korvanth-fuzz-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) fail("cannot make a private folder");
  fs::current_path(pattern);
  // Kept in a plain buffer: the exit handler runs after the strings are gone.
  static char folderAtExit[4096];
  std::snprintf(folderAtExit, sizeof folderAtExit, "%s", pattern.c_str());
  std::atexit([] {
    std::error_code ignored;
    fs::current_path(fs::path(folderAtExit).parent_path(), ignored);
    fs::remove_all(folderAtExit, ignored);
  });
  return pattern;
}

// A made-up word for number `n`: "q" and 4 to 8 scrambled lower-case
// letters, so that the dictionary's hash spreads them without collisions.
std::string madeUpWord(int n) {
  std::uint32_t x = static_cast<std::uint32_t>(n) * 2654435761u + 12345u;
  std::string word = "q";
  for (int i = 0; i < 4 + n % 5; ++i) {
    x = x * 1103515245u + 12345u;
    word.push_back(static_cast<char>('a' + (x >> 16) % 26));
  }
  return word;
}

}  // namespace

void fail(const char* what) {
  std::fprintf(stderr, "property failed: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

const std::string& privateFolder() {
  static const std::string folder = makePrivateFolder().string();
  return folder;
}

std::string dictionaryFile(int words) {
  const std::string path = privateFolder() + "/words" + std::to_string(words) + ".dic";
  std::ofstream out(path, std::ios::binary);
  int written = 0;
  for (const char* word : kCommonWords) {
    if (written++ < words) out << word << '\n';
  }
  for (int n = 0; written < words; ++n, ++written) out << madeUpWord(n) << '\n';
  if (!out) fail("cannot write the dictionary");
  return path;
}

void clearPrivateFolder() {
  for (const auto& entry : fs::directory_iterator(privateFolder())) {
    if (entry.path().extension() == ".dic") continue;
    std::error_code ignored;
    fs::remove_all(entry.path(), ignored);
  }
}

std::uint32_t InputReader::number(int bytes) {
  std::uint32_t value = 0;
  for (int i = 0; i < bytes; ++i) value |= static_cast<std::uint32_t>(byte()) << (8 * i);
  return value;
}

std::span<const std::uint8_t> InputReader::take(std::size_t count) {
  const std::span<const std::uint8_t> left = rest();
  const std::size_t n = count < left.size() ? count : left.size();
  next_ += n;
  return left.first(n);
}

BitFeeder::BitFeeder(std::int64_t startPosition, int level, int format)
    : rules_(FormatRules::forVersion(format, level)),
      history_(memory_.allocate<std::uint8_t>(rules_.historySize)),
      state_(memory_, history_, memoryUnitForLevel(level), rules_) {
  state_.historyPosition = startPosition;
}

void BitFeeder::advance(int bit) {
  state_.recordBit(bit);
}

}  // namespace korvanth::fuzz
