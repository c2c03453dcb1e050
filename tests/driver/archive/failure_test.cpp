// Every failure reaches the caller as a status: damaged and cut archives,
// dictionaries that are missing or other than the archive's, sinks and
// targets that refuse bytes, entries that change while they are packed,
// and memory that runs out. None of them may end the process, and none may
// pass as success with wrong bytes.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <functional>

#include "korvanth/korvanth.hpp"
#include "tests/driver/archive/library_support.h"

namespace korvanth::librarytest {
namespace {

Bytes pack(const Bytes& input, Options options, const std::string& name = "entry") {
  if (options.dictionaryPath.empty()) options.dictionaryPath = smallDictionary();
  Bytes archive;
  const Result packed = compress(input, name, options, archive);
  EXPECT_TRUE(packed) << packed.message();
  return archive;
}

// Extracts the one entry of `archive` into a recording target.
struct Extraction {
  Result result;
  RecordingTarget target;
};

std::unique_ptr<Extraction> extractOne(const Bytes& archive, const std::string& dictionary = smallDictionary()) {
  auto extraction = std::make_unique<Extraction>();
  MemorySource source(archive);
  ArchiveReader reader(source, {dictionary});
  extraction->result = reader.extract([&](const EntryInfo&) { return EntryChoice::write(extraction->target); });
  return extraction;
}

// A failed extraction leaves nothing in its target, and a committed entry
// holds exactly the bytes that were packed.
void expectNoWrongBytes(const Extraction& extraction, const Bytes& input) {
  if (extraction.target.commits > 0) {
    EXPECT_EQ(extraction.target.bytes, input) << "an entry with wrong bytes was committed";
  } else {
    EXPECT_TRUE(extraction.target.bytes.empty()) << "a failed entry was left in its target";
  }
}

// Where the parts of a one-entry archive lie.
struct Layout {
  std::size_t headerEnd = 0;   // just past the 0x1A that closes the header
  std::size_t streamEnd = 0;   // where the side stream (or the length field) begins
  std::size_t sideLength = 0;  // from the length field
};

Layout layoutOf(const Bytes& archive) {
  Layout layout;
  layout.headerEnd = static_cast<std::size_t>(std::find(archive.begin(), archive.end(), 0x1A) - archive.begin()) + 1;
  const std::size_t n = archive.size();
  layout.sideLength = archive[n - 4] | (archive[n - 3] << 8) | (archive[n - 2] << 16) |
                      (static_cast<std::size_t>(archive[n - 1]) << 24);
  layout.streamEnd = n - 4 - layout.sideLength;
  return layout;
}

std::size_t findText(const Bytes& archive, const std::string& text) {
  const auto at = std::search(archive.begin(), archive.end(), text.begin(), text.end());
  return static_cast<std::size_t>(at - archive.begin());
}

struct DamageCase {
  const char* what;
  std::function<void(Bytes&, const Layout&)> damage;
  std::vector<Status> allowed;
};

const std::vector<Status> kAnyDamage = {Status::Damaged, Status::ChecksumMismatch, Status::BadCodeword};

TEST(DamagedArchive, EveryDamageIsReportedAndNoWrongBytesAreKept) {
  const Bytes input = wordText(4000, 11);
  const Bytes archive = pack(input, {});
  const Layout layout = layoutOf(archive);
  ASSERT_LT(layout.headerEnd, layout.streamEnd);
  const std::size_t size = findText(archive, "\r\n4000\t");
  ASSERT_LT(size, layout.headerEnd);
  const std::size_t checks = findText(archive, " -k");
  ASSERT_LT(checks, layout.headerEnd);
  const std::size_t stream = layout.streamEnd - layout.headerEnd;

  const std::vector<DamageCase> cases = {
      {"first byte", [](Bytes& a, const Layout&) { a[0] = 'k'; }, {Status::NotAnArchive}},
      {"level digit", [](Bytes& a, const Layout&) { a[10] = '1'; }, kAnyDamage},
      // The check field lists the entries' digests, then the dictionary's.
      {"entry digest", [&](Bytes& a, const Layout&) { a[checks + 3] ^= 0x01; }, {Status::ChecksumMismatch}},
      {"dictionary digest", [&](Bytes& a, const Layout&) { a[size - 3] ^= 0x01; }, {Status::DictionaryMismatch}},
      {"size one less", [&](Bytes& a, const Layout&) { a[size + 5] = '9'; a[size + 4] = '3'; a[size + 3] = '9'; a[size + 2] = '9'; }, kAnyDamage},
      {"size larger", [&](Bytes& a, const Layout&) { a[size + 2] = '5'; }, kAnyDamage},
      {"end of header", [](Bytes& a, const Layout& l) { a[l.headerEnd - 1] = ' '; }, {Status::Damaged}},
      {"first coded byte", [](Bytes& a, const Layout& l) { a[l.headerEnd] ^= 0x80; }, kAnyDamage},
      {"coded byte in the middle", [&](Bytes& a, const Layout& l) { a[l.headerEnd + stream / 2] ^= 0x10; }, kAnyDamage},
      {"side length too short", [](Bytes& a, const Layout&) { a[a.size() - 4] = 3; a[a.size() - 3] = a[a.size() - 2] = a[a.size() - 1] = 0; }, {Status::Damaged}},
      {"side length reaching into the stream", [](Bytes& a, const Layout& l) { a[a.size() - 4] = static_cast<std::uint8_t>(l.sideLength + 40); }, kAnyDamage},
      {"side length past the header", [](Bytes& a, const Layout&) { a[a.size() - 4] = static_cast<std::uint8_t>(a.size() - 6); a[a.size() - 3] = static_cast<std::uint8_t>((a.size() - 6) >> 8); }, kAnyDamage},
  };
  for (const DamageCase& c : cases) {
    SCOPED_TRACE(c.what);
    Bytes damaged = archive;
    c.damage(damaged, layout);
    ASSERT_NE(damaged, archive);
    const auto extraction = extractOne(damaged);
    EXPECT_FALSE(extraction->result);
    EXPECT_NE(std::find(c.allowed.begin(), c.allowed.end(), extraction->result.status()), c.allowed.end())
        << "status: " << extraction->result.message();
    expectNoWrongBytes(*extraction, input);
  }
}

// One flipped byte anywhere: the run ends with a status, and an entry it
// keeps is the packed one.
TEST(DamagedArchive, NoSingleFlippedBytePassesAsOtherBytes) {
  for (const Bytes& input : {wordText(400, 13), binaryBytes(200, 14)}) {
    const Bytes archive = pack(input, {});
    std::vector<std::size_t> passed;
    for (std::size_t at = 0; at < archive.size(); ++at) {
      SCOPED_TRACE(at);
      Bytes damaged = archive;
      damaged[at] ^= 0xA5;
      const auto extraction = extractOne(damaged);
      expectNoWrongBytes(*extraction, input);
      if (extraction->result) {
        passed.push_back(at);
        EXPECT_EQ(extraction->target.commits, 1);
      }
    }
    // The header's option fields and line ends are read leniently and the
    // trailer's length field falls back to "no side stream", so flips there
    // may decode right; a flip in the coded stream before its flushed tail
    // never may.
    const Layout layout = layoutOf(archive);
    for (std::size_t at : passed) {
      EXPECT_FALSE(at >= layout.headerEnd && at + 4 < layout.streamEnd)
          << "a flip at " << at << " in the coded stream passed";
    }
  }
}

TEST(TruncatedArchive, EveryCutPointIsReported) {
  const Bytes input = wordText(4000, 15);
  const Bytes archive = pack(input, {});
  const Layout layout = layoutOf(archive);
  const std::size_t n = archive.size();
  const std::vector<std::size_t> cuts = {0, 1, 9, layout.headerEnd / 2, layout.headerEnd - 1, layout.headerEnd,
                                         layout.headerEnd + 1, (layout.headerEnd + layout.streamEnd) / 2,
                                         layout.streamEnd - 1, layout.streamEnd, n - 5, n - 4, n - 3, n - 1};
  for (std::size_t cut : cuts) {
    SCOPED_TRACE(cut);
    const Bytes cutShort(archive.begin(), archive.begin() + static_cast<std::ptrdiff_t>(cut));
    const auto extraction = extractOne(cutShort);
    EXPECT_FALSE(extraction->result);
    const Status status = extraction->result.status();
    EXPECT_TRUE(status == Status::NotAnArchive || status == Status::Damaged || status == Status::ChecksumMismatch ||
                status == Status::BadCodeword)
        << extraction->result.message();
    expectNoWrongBytes(*extraction, input);
    Bytes output;
    EXPECT_FALSE(decompress(cutShort, output, nullptr, {smallDictionary()}));
  }
}

TEST(Dictionary, AMissingOrUnreadableDictionaryIsReported) {
  const Bytes input = wordText(2000, 16);
  const Bytes archive = pack(input, {});
  TempFolder folder;
  for (const std::string& path : {std::string("/nonexistent/korvanth.dic"), folder.path().string()}) {
    SCOPED_TRACE(path);
    Bytes out;
    EXPECT_EQ(compress(input, "entry", {.dictionaryPath = path}, out).status(), Status::DictionaryUnreadable);
    ArchiveWriter writer({.dictionaryPath = path});
    EXPECT_EQ(writer.prepare().status(), Status::DictionaryUnreadable);
    EXPECT_EQ(decompress(archive, out, nullptr, {path}).status(), Status::DictionaryUnreadable);
  }
}

TEST(Dictionary, AnotherDictionaryIsRefusedBeforeAnythingIsWritten) {
  const Bytes input = wordText(3000, 17);
  const Bytes archive = pack(input, {});
  const auto extraction = extractOne(archive, smallDictionary(true));
  EXPECT_EQ(extraction->result.status(), Status::DictionaryMismatch) << extraction->result.message();
  EXPECT_EQ(extraction->target.writes, 0);
  EXPECT_EQ(extraction->target.commits, 0);
  Bytes output;
  EXPECT_EQ(decompress(archive, output, nullptr, {smallDictionary(true)}).status(), Status::DictionaryMismatch);
  // The right one still works.
  EXPECT_TRUE(extractOne(archive)->result);
}

// Without checks in the header, a shorter dictionary shows itself by the
// codewords it does not hold.
TEST(Dictionary, ACodewordPastTheDictionaryIsReported) {
  const Bytes input = wordText(3000, 18);
  const Bytes archive = pack(input, {.dictionaryPath = {}, .checks = false});
  TempFolder folder;
  const fs::path shorter = folder / "shorter.dic";
  writeFile(shorter, toBytes("the\nand\nof\n"));
  const auto extraction = extractOne(archive, shorter.string());
  EXPECT_EQ(extraction->result.status(), Status::BadCodeword) << extraction->result.message();
  EXPECT_EQ(extraction->target.commits, 0);
}

TEST(Sink, ASinkThatRefusesBytesEndsTheRunWithWriteFailed) {
  const Bytes input = wordText(20000, 19);
  int writes = 0;
  {
    CallbackSink counting([&](std::span<const std::uint8_t>) { return ++writes, true; });
    ArchiveWriter writer({.dictionaryPath = smallDictionary()});
    ASSERT_TRUE(writer.add("entry", input));
    ASSERT_TRUE(writer.finish(counting));
  }
  ASSERT_GE(writes, 1);
  for (int refused : std::vector<int>{1, 2, writes}) {
    if (refused > writes) continue;
    SCOPED_TRACE(refused);
    int seen = 0;
    CallbackSink sink([&](std::span<const std::uint8_t>) { return ++seen < refused; });
    ArchiveWriter writer({.dictionaryPath = smallDictionary()});
    ASSERT_TRUE(writer.add("entry", input));
    EXPECT_EQ(writer.finish(sink).status(), Status::WriteFailed);
  }
}

TEST(Target, ATargetThatRefusesBytesIsDiscardedAndTheRunFails) {
  const Bytes input = wordText(5000, 20);
  const Bytes archive = pack(input, {});
  MemorySource source(archive);
  ArchiveReader reader(source, {smallDictionary()});
  RecordingTarget target(false);
  EXPECT_EQ(reader.extract([&](const EntryInfo&) { return EntryChoice::write(target); }).status(),
            Status::WriteFailed);
  EXPECT_GE(target.writes, 1);
  EXPECT_EQ(target.commits, 0);
  EXPECT_GE(target.discards, 1);
}

TEST(Target, ACommitThatFailsIsTheRunsStatus) {
  class FailingCommit final : public RecordingTarget {
   public:
    Result commit() override { return {Status::WriteFailed, "disk full"}; }
  };
  const Bytes archive = pack(wordText(2000, 21), {});
  MemorySource source(archive);
  ArchiveReader reader(source, {smallDictionary()});
  FailingCommit target;
  const Result result = reader.extract([&](const EntryInfo&) { return EntryChoice::write(target); });
  EXPECT_EQ(result.status(), Status::WriteFailed);
  EXPECT_EQ(result.message(), "disk full");
}

// A reader whose bytes change during packing. A pass begins with a read at
// offset 0: add() reads once to detect text, finish() once for the digest,
// then once or twice to code.
class ChangingReader final : public EntryReader {
 public:
  enum class Change { ShorterFromPass, OtherBytesFromPass, ShrinksWithItsSize, GrowsPastItsSize };
  ChangingReader(Bytes bytes, Change change, int fromPass) : bytes_(std::move(bytes)), change_(change), from_(fromPass) {}
  void changeNow() { from_ = 0; }

  std::int64_t size() const override {
    const bool changed = change_ == Change::ShrinksWithItsSize && passes_ >= from_;
    return static_cast<std::int64_t>(changed ? bytes_.size() / 2 : bytes_.size());
  }
  std::size_t readAt(std::int64_t offset, std::span<std::uint8_t> into) override {
    if (offset == 0) ++passes_;
    Bytes now = bytes_;
    if (passes_ >= from_) {
      switch (change_) {
        case Change::ShorterFromPass:
        case Change::ShrinksWithItsSize: now.resize(now.size() / 2); break;
        case Change::OtherBytesFromPass: now[now.size() * 3 / 4] ^= 0x20; break;
        case Change::GrowsPastItsSize: now.push_back('x'); break;
      }
    }
    if (offset < 0 || offset >= static_cast<std::int64_t>(now.size())) return 0;
    const std::size_t n = std::min(into.size(), now.size() - static_cast<std::size_t>(offset));
    std::copy_n(now.begin() + offset, n, into.begin());
    return n;
  }

 private:
  Bytes bytes_;
  Change change_;
  int from_;
  int passes_ = 0;
};

TEST(ChangingInput, AnEntryThatChangesWhileItIsPackedFailsWithInputChanged) {
  using Change = ChangingReader::Change;
  struct Case {
    const char* what;
    Change change;
    int fromPass;  // 0: changed right after add()
  };
  const std::vector<Case> cases = {
      {"fewer bytes on the second pass", Change::ShorterFromPass, 2},
      {"fewer bytes on the coding pass", Change::ShorterFromPass, 3},
      {"other bytes on the coding pass", Change::OtherBytesFromPass, 3},
      {"size and bytes shrink after add", Change::ShrinksWithItsSize, 0},
      {"grows past its size after add", Change::GrowsPastItsSize, 0},
  };
  for (const Case& c : cases) {
    for (const Bytes& input : {wordText(6000, 22), binaryBytes(6000, 23)}) {
      for (bool filter : {false, true}) {
        SCOPED_TRACE(std::string(c.what) + (filter ? " filter" : "") + (input[0] < 0x40 ? " binary" : " text"));
        ChangingReader reader(input, c.change, c.fromPass == 0 ? 1000 : c.fromPass);
        ArchiveWriter writer({.executableFilter = filter, .dictionaryPath = smallDictionary()});
        ASSERT_TRUE(writer.add("entry", reader));
        if (c.fromPass == 0) reader.changeNow();
        MemorySink sink;
        const Result result = writer.finish(sink);
        EXPECT_EQ(result.status(), Status::InputChanged) << result.message();
        ASSERT_NE(writer.failedEntry(), nullptr);
        EXPECT_EQ(writer.failedEntry()->name, "entry");
      }
    }
  }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

// The address space the process holds now.
std::int64_t addressSpaceBytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmSize:", 0) == 0) return std::stoll(line.substr(7)) * 1024;
  }
  return 0;
}

// Runs `call` in a child whose address space may grow by `headroom` bytes;
// the child ends with the status as its exit code. -1: it ended otherwise
// (a signal, an abort).
int statusInLimitedChild(const std::function<Status()>& call, std::int64_t headroom) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) return -2;
  if (child == 0) {
    const auto limit = static_cast<rlim_t>(addressSpaceBytes() + headroom);
    const rlimit rl{limit, limit};
    if (setrlimit(RLIMIT_AS, &rl) != 0) _exit(126);
    _exit(static_cast<int>(call()));
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return -2;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Memory, TablesThatDoNotFitEndTheRunWithOutOfMemory) {
  if (kSanitized) GTEST_SKIP() << "the sanitizers need more address space than the limit leaves";
  constexpr std::int64_t kHeadroom = std::int64_t{300} << 20;  // level 0 fits, level 6 (about 3 GB) does not
  const Bytes input = wordText(3000, 24);
  const auto packAt = [&](int level) {
    return [&input, level] {
      Bytes archive;
      return compress(input, "entry", {.level = level, .dictionaryPath = smallDictionary()}, archive).status();
    };
  };
  EXPECT_EQ(statusInLimitedChild(packAt(0), kHeadroom), static_cast<int>(Status::Ok));
  EXPECT_EQ(statusInLimitedChild(packAt(6), kHeadroom), static_cast<int>(Status::OutOfMemory));

  // An archive whose header asks for level 6: the reader runs out as well.
  Bytes archive = pack(input, {});
  ASSERT_EQ(archive[10], '0');
  archive[10] = '6';
  const auto unpack = [&archive] {
    Bytes output;
    return decompress(archive, output, nullptr, {smallDictionary()}).status();
  };
  EXPECT_EQ(statusInLimitedChild(unpack, kHeadroom), static_cast<int>(Status::OutOfMemory));
}

}  // namespace
}  // namespace korvanth::librarytest
