/*
 * Builds archives in memory, extracts them again after a test has damaged them, and judges the
 * outcome. pack() makes the good archive, layoutOf() gives the offsets a test aims its damage at,
 * extract() gathers the result and the committed entries, and ruleBroken() and caughtBy() read
 * what it gathered. caughtBy() leans on extract(): the "open: " put before a message there is how
 * a refusal by open() is told from a later failure. The packing and extracting share one temporary
 * folder of dictionaries, made at first use and removed when the process ends.
 */
#include "tests/driver/damage_harness.h"

#include <algorithm>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>

#include "tests/driver/program_runner.h"
#include "tests/driver/filter/code_file.h"

namespace korvanth::damage {

namespace fs = std::filesystem;

namespace {

std::string lines(std::vector<std::string> words) {
  std::string text;
  for (const std::string& w : words) text += w + "\n";
  return text;
}

// A final newline adds no empty word, so lines(wordsOf(text)) gives back a text that ends in one.
std::vector<std::string> wordsOf(const std::string& text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; std::getline(in, w);) words.push_back(w);
  return words;
}

struct Folder {
  fs::path path;
  Folder() {
    std::string pattern = (fs::temp_directory_path() / "korvanth-damage-XXXXXX").string();
    // mkdtemp writes the real name over the X's in place, so the path is taken from pattern only
    // after the call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path = pattern;
    testing::writeText(path / "test.dic", testing::testDictionary());
    testing::writeText(path / "reordered.dic", reorderedDictionary());
  }
  ~Folder() {
    // With an error_code a failed removal is ignored; a throw from the destructor would end the
    // process.
    std::error_code ignored;
    fs::remove_all(path, ignored);
  }
};

bool startsWith(const std::string& text, const std::string& part) { return text.rfind(part, 0) == 0; }

}  // namespace

const char* caughtName(Caught caught) {
  switch (caught) {
    case Caught::NotCaught: return "not caught";
    case Caught::Header: return "header";
    case Caught::Dictionary: return "dictionary digest";
    case Caught::Digest: return "file digest";
    case Caught::EntryLength: return "entry length";
    case Caught::StreamEnd: return "stream end";
    case Caught::Decoder: return "decoder past the end";
    case Caught::Transform: return "text transform";
  }
  // Reached only by a value outside the enumerators, as the switch returns for each of them.
  return "?";
}

const fs::path& dictionaryFolder() {
  // Built at the first call, so the dictionaries exist before any path to them is handed out. If
  // the constructor throws, the next call tries again.
  static const Folder folder;
  return folder.path;
}

std::string testDictionary() { return (dictionaryFolder() / "test.dic").string(); }

// The same words with the first and second halves swapped: every word keeps
// a codeword, but most codewords name other words.
std::string reorderedDictionary() {
  // This must be the word text from the testing namespace, not this namespace's testDictionary():
  // Folder's constructor calls this function, and asking for the folder here would re-enter the
  // initialization of the static in dictionaryFolder().
  std::vector<std::string> words = wordsOf(testing::testDictionary());
  // With five words a b c d e the middle is 5 / 2 = 2, which gives c d e a b.
  std::rotate(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(words.size() / 2), words.end());
  return lines(words);
}

Bytes pack(const std::vector<Original>& files, int level, bool executableFilter, bool checks) {
  Options options;
  options.level = level;
  options.executableFilter = executableFilter;
  options.checks = checks;
  options.dictionaryPath = testDictionary();
  ArchiveWriter writer(options);
  for (const Original& file : files) {
    // A failure here is no outcome to be judged, so it throws instead of giving back a partial
    // archive.
    if (Result added = writer.add(file.name, file.bytes); !added) throw std::runtime_error(added.message());
  }
  MemorySink sink;
  if (Result finished = writer.finish(sink); !finished) throw std::runtime_error(finished.message());
  return sink.bytes();
}

Extraction extract(const Bytes& archive, const std::string& dictionary) {
  Extraction extraction;
  MemorySource source(archive);
  ReaderOptions options;
  options.dictionaryPath = dictionary;
  ArchiveReader reader(source, options);
  if (Result opened = reader.open(); !opened) {
    // The status stays as it was, so caughtBy() still recognizes a dictionary mismatch found by
    // open() before it looks at the prefix.
    extraction.result = Result(opened.status(), "open: " + opened.message());
    return extraction;
  }
  // Each target is held by pointer so that its address stays the same while later entries make the
  // vector grow.
  std::vector<std::unique_ptr<MemoryTarget>> targets;
  std::vector<std::string> names;
  extraction.result = reader.extract([&](const EntryInfo& entry) {
    targets.push_back(std::make_unique<MemoryTarget>());
    names.push_back(entry.name);
    return EntryChoice::write(*targets.back());
  });
  for (std::size_t i = 0; i < targets.size(); ++i) {
    // names and targets grow together, so one index serves both. Entries committed before a
    // failure are kept, since the rule applies to them too.
    if (targets[i]->committed()) extraction.committed.push_back({names[i], targets[i]->bytes()});
  }
  return extraction;
}

std::string ruleBroken(const Extraction& extraction, const std::vector<Original>& originals) {
  std::string broken;
  if (extraction.result.ok()) broken += "extracted as a success; ";
  // An entry whose name matches no original is passed over: right or wrong, its bytes are not
  // under a real name. Both kinds of breach can end up in the one string.
  for (const Original& entry : extraction.committed) {
    const auto original = std::find_if(originals.begin(), originals.end(),
                                       [&](const Original& o) { return o.name == entry.name; });
    if (original != originals.end() && original->bytes != entry.bytes) {
      broken += "committed " + entry.name + " with other bytes; ";
    }
  }
  return broken;
}

Caught caughtBy(const Result& result) {
  const std::string message = result.message();
  // The statuses that name a check by themselves go first; the others need the message to tell
  // them apart.
  switch (result.status()) {
    case Status::Ok: return Caught::NotCaught;
    case Status::DictionaryMismatch: return Caught::Dictionary;
    case Status::ChecksumMismatch: return Caught::Digest;
    case Status::BadCodeword: return Caught::Transform;
    default: break;
  }
  if (startsWith(message, "open: ")) return Caught::Header;
  if (message.find("damaged (checksum mismatch)") != std::string::npos) return Caught::EntryLength;
  if (message.find("does not end where it should") != std::string::npos) return Caught::StreamEnd;
  if (startsWith(message, "File is corrupted")) return Caught::Transform;
  // Comes after the message tests, so that a Damaged result with a known message gets its narrower
  // name.
  if (result.status() == Status::Damaged) return Caught::Decoder;
  return Caught::Header;  // level out of range and the like, found before decoding
}

// Meant for an intact archive of at least four bytes: the markers are searched for, not verified,
// and the offsets must be taken before the damage is done.
Layout layoutOf(const Bytes& archive) {
  const std::string text(archive.begin(), archive.end());
  Layout layout;
  layout.firstLineEnd = text.find('\r');
  layout.checksField = text.find(" -k") + 1;
  layout.headerEnd = text.find('\x1A') + 1;
  const std::size_t n = archive.size();
  // The length is little-endian: 2C 01 00 00 is 300. The top byte is cast before its shift because
  // 128 or more, shifted by 24, does not fit a signed int.
  const std::uint32_t side = archive[n - 4] | (archive[n - 3] << 8) | (archive[n - 2] << 16) |
                             (static_cast<std::uint32_t>(archive[n - 1]) << 24);
  layout.sideLength = side;
  // With 1000 bytes and a side stream of 300, the coded stream ends at 1000 - 4 - 300 = 696.
  layout.streamEnd = n - 4 - side;
  return layout;
}

// Short lines, wrapped at a space after 12 characters,, so that many line breaks
// fall between words and go to the side stream.
Bytes textFile(std::size_t length) {
  std::string text = testing::dictionaryText(length);
  std::size_t column = 0;
  for (char& c : text) {
    ++column;
    if (c == '\n') column = 0;
    // In "alpha beta gamma delta" the spaces at columns 6 and 11 stay and the one at 17 becomes
    // the break. Replacing one character by another keeps the length.
    if (c == ' ' && column > 12) {
      c = '\n';
      column = 0;
    }
  }
  return testing::toBytes(text);
}

Bytes binaryFile(std::size_t length, std::uint32_t seed) { return testing::binaryBytes(length, seed); }

// CALL and JMP instructions to a few dozen targets among NOPs and some
// varied bytes: the filter finds enough of them to code the file filtered.
Bytes codeFile(std::size_t length) {
  test::CodeFile code(4);
  std::mt19937 random(3);
  while (code.position() + 64 < static_cast<std::int64_t>(length)) {
    // The targets are 200, 240 and so on up to 1360, thirty in all, so a longer file comes back to
    // the same ones often.
    code.to(random() % 2 ? test::kCall : test::kJump, 200 + 40 * static_cast<std::int64_t>(random() % 30));
    code.raw({0x48, 0x89, static_cast<std::uint8_t>(random() % 256), 0xC3});
    code.nops(random() % 6);
  }
  return code.build(length);
}

}  // namespace korvanth::damage
