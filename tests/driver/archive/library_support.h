// Shared pieces of the library tests: temporary folders, small dictionaries
// written per process, generated inputs, and running the korvanth program
// as a child process. Only the public header of the library is used.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "korvanth/korvanth.hpp"
#include "tests/support/archive_round_trip.h"

namespace korvanth::librarytest {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

// A fresh folder, removed with everything in it when the object goes.
class TempFolder {
 public:
  TempFolder() {
    std::string pattern = (fs::temp_directory_path() / "korvanth-library-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~TempFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  fs::path operator/(const std::string& name) const { return path_ / name; }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

inline Bytes readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes toBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The dictionary the program ships with.
using test::shippedDictionary;

// A few words, one per line: loads in no time, so tests that run many
// archives use it.
inline const std::vector<std::string>& smallWords() {
  static const std::vector<std::string> words = {
      "the",     "and",    "of",      "to",     "in",     "that",  "with",   "for",    "archive", "file",
      "files",   "word",   "words",   "text",   "compress", "model", "stream", "context", "byte",   "bytes",
      "mixer",   "order",  "match",   "every",  "from",   "this",  "these",  "which",  "table",   "entry",
      "reader",  "writer", "digest",  "header", "trailer", "coder", "thread", "memory", "status",  "dictionary"};
  return words;
}

// The small dictionary in its order (`reversed`: the same words backwards),
// written once per process to a folder that lives as long as the process.
inline std::string smallDictionary(bool reversed = false) {
  static const TempFolder folder;
  static const std::string forward = [] {
    std::string text;
    for (const std::string& w : smallWords()) text += w + "\n";
    const fs::path path = folder / "forward.dic";
    writeFile(path, toBytes(text));
    return path.string();
  }();
  static const std::string backward = [] {
    std::string text;
    for (auto w = smallWords().rbegin(); w != smallWords().rend(); ++w) text += *w + "\n";
    const fs::path path = folder / "backward.dic";
    writeFile(path, toBytes(text));
    return path.string();
  }();
  return reversed ? backward : forward;
}

// English-like text of the small dictionary's words, capitals and
// punctuation included, in lines of about 70 characters: detected as text,
// coded through the dictionary, and its line breaks go to the side stream.
inline Bytes wordText(std::size_t length, std::uint32_t seed) {
  std::mt19937 random(seed);
  const std::vector<std::string>& words = smallWords();
  std::string text;
  std::size_t lineStart = 0;
  bool sentenceStart = true;
  while (text.size() < length) {
    std::string word = words[random() % words.size()];
    if (sentenceStart) word[0] = static_cast<char>(word[0] - 'a' + 'A');
    text += word;
    const unsigned r = random() % 12;
    sentenceStart = r == 0;
    if (r == 0) text += '.';
    if (r == 1) text += ',';
    if (text.size() - lineStart > 70) {
      text += '\n';
      lineStart = text.size();
    } else {
      text += ' ';
    }
  }
  text.resize(length);
  return toBytes(text);
}

// Bytes with many control values: detected as binary.
inline Bytes binaryBytes(std::size_t length, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(length);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random() % 40);
  return bytes;
}

// x86-like code: CALL and JMP instructions with near targets among other
// bytes, so that the executable filter changes it.
inline Bytes codeBytes(std::size_t length, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes;
  while (bytes.size() < length) {
    if (random() % 3 == 0) {
      bytes.push_back(random() % 2 ? 0xE8 : 0xE9);
      const std::uint32_t target = random() % 4096;
      for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(target >> (8 * i)));
    } else {
      bytes.push_back(static_cast<std::uint8_t>(random() % 64 + 0x40));
    }
  }
  bytes.resize(length);
  return bytes;
}

// Runs the built korvanth program (the shipped dictionary lies beside it)
// in `folder` with its console output thrown away; the exit code, or -1
// when it ended by a signal.
inline int runProgram(const fs::path& folder, const std::vector<std::string>& arguments) {
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    const int null = open("/dev/null", O_RDWR);
    dup2(null, STDIN_FILENO);
    dup2(null, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    if (chdir(folder.c_str()) != 0) _exit(126);
    std::vector<std::string> args = arguments;
    std::string program = KORVANTH_BINARY;
    std::vector<char*> argv{program.data()};
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// An EntryReader over bytes of its own.
class VectorReader : public EntryReader {
 public:
  explicit VectorReader(Bytes bytes) : bytes_(std::move(bytes)) {}
  std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::size_t readAt(std::int64_t offset, std::span<std::uint8_t> into) override {
    if (offset < 0 || offset >= size()) return 0;
    const std::size_t n = std::min(into.size(), bytes_.size() - static_cast<std::size_t>(offset));
    std::copy_n(bytes_.begin() + offset, n, into.begin());
    return n;
  }

 private:
  Bytes bytes_;
};

// An EntryTarget that records what was done with it.
class RecordingTarget : public EntryTarget {
 public:
  explicit RecordingTarget(bool accepts = true) : accepts_(accepts) {}
  bool write(std::span<const std::uint8_t> data) override {
    ++writes;
    if (!accepts_) return false;
    bytes.insert(bytes.end(), data.begin(), data.end());
    return true;
  }
  Result commit() override {
    ++commits;
    return {};
  }
  void discard() override {
    ++discards;
    bytes.clear();
  }
  Bytes bytes;
  int writes = 0, commits = 0, discards = 0;

 private:
  bool accepts_;
};

}  // namespace korvanth::librarytest
