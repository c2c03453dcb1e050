// Round trips through the public interface: one-shot calls, the archive the
// program writes, and the writer and reader with several entries, listing,
// discarding and stopping.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>

#include "korvanth/korvanth.hpp"
#include "tests/driver/archive/library_support.h"

namespace korvanth::librarytest {
namespace {

// The kind goes only into the trace labels, so a failed check names the input it happened on.
struct Input {
  const char* kind;
  Bytes bytes;
};

// The three larger inputs take a size and a seed, so each run sees the same bytes. The short ones
// pin the lengths 0, 1 and 4, where the coder and the filter have next to nothing to work on.
std::vector<Input> inputs() {
  return {{"text", wordText(6000, 1)},      {"binary", binaryBytes(5000, 2)}, {"code", codeBytes(5000, 3)},
          {"empty", {}},                    {"one byte", {0xE8}},             {"four bytes", {0xE8, 1, 0, 0}}};
}

TEST(OneShot, RoundTripsEveryKindAtLevelsZeroAndTwoWithAndWithoutTheFilter) {
  for (const Input& input : inputs()) {
    for (int level : {0, 2}) {
      for (bool filter : {false, true}) {
        // The same checks run for 6 inputs, 2 levels and 2 filter settings, 24 combinations in
        // all, and the trace is what tells them apart in a failure. An ASSERT that fails leaves
        // the whole test, so later combinations are then not tried.
        SCOPED_TRACE(std::string(input.kind) + " level " + std::to_string(level) + (filter ? " filter" : ""));
        Options options;
        options.level = level;
        options.executableFilter = filter;
        options.dictionaryPath = smallDictionary();
        Bytes archive;
        const Result packed = compress(input.bytes, "entry.name", options, archive);
        ASSERT_TRUE(packed) << packed.message();
        // The output starts with three stale bytes. Equality with the input below, above all with
        // the empty one, therefore also shows that decompress() replaces the old content and does
        // not append to it.
        Bytes output = {1, 2, 3};
        std::string name;
        const Result unpacked = decompress(archive, output, &name, {smallDictionary()});
        ASSERT_TRUE(unpacked) << unpacked.message();
        EXPECT_EQ(output, input.bytes);
        EXPECT_EQ(name, "entry.name");
      }
    }
  }
}

// The one-shot archive is the program's archive of the same file: same
// header, same coded stream, same trailer.
TEST(OneShot, ArchiveEqualsTheProgramsByteForByte) {
  const std::vector<Input> cases = {{"text", wordText(20000, 4)}, {"binary", binaryBytes(8000, 5)},
                                    {"code", codeBytes(8000, 6)}, {"empty", {}}};
  TempFolder folder;
  int run = 0;
  for (const Input& input : cases) {
    for (int level : {0, 2}) {
      for (bool filter : {false, true}) {
        SCOPED_TRACE(std::string(input.kind) + " level " + std::to_string(level) + (filter ? " filter" : ""));
        // Each combination gets file names of its own, so no run can meet a file left by an
        // earlier one. The name is stored in the archive, which is why the same string goes to the
        // program and to compress().
        const std::string name = "input" + std::to_string(run) + ".dat";
        const std::string archiveName = "archive" + std::to_string(run) + ".kv";
        ++run;
        writeFile(folder / name, input.bytes);
        // The braces build a string of two characters from the level, which works for one-digit
        // levels only. Level 2 with the filter gives "-2e".
        std::string option = {'-', static_cast<char>('0' + level)};
        if (filter) option += 'e';
        // The program runs inside the temporary folder and gets the bare file name, so no path
        // ends up in the stored name to upset the comparison.
        ASSERT_EQ(runProgram(folder.path(), {option, archiveName, name}), 0);
        Options options;
        options.level = level;
        options.executableFilter = filter;
        // The command line above names no dictionary, while the library has to be told which one
        // to use. Both sides must code with the same dictionary for the archives to be equal.
        options.dictionaryPath = shippedDictionary();
        Bytes archive;
        const Result packed = compress(input.bytes, name, options, archive);
        ASSERT_TRUE(packed) << packed.message();
        EXPECT_EQ(archive, readFile(folder / archiveName));
      }
    }
  }
}

TEST(OneShot, RefusesAnArchiveOfSeveralEntries) {
  ArchiveWriter writer({.dictionaryPath = smallDictionary()});
  const Bytes a = wordText(100, 1), b = binaryBytes(100, 2);
  ASSERT_TRUE(writer.add("a", a));
  ASSERT_TRUE(writer.add("b", b));
  MemorySink sink;
  ASSERT_TRUE(writer.finish(sink));
  Bytes output;
  // decompress() has room for one entry's bytes and one name, so a sound archive of two entries is
  // reported as a wrong use of the call, not as damage. The null pointer shows that a caller may
  // leave out the name.
  EXPECT_EQ(decompress(sink.bytes(), output, nullptr, {smallDictionary()}).status(), Status::InvalidArgument);
}

// Three entries, two from memory and one pulled from a reader.
class ThreeEntries : public ::testing::Test {
 protected:
  // Builds the archive that the tests below read. A failed ASSERT in SetUp() makes the framework
  // skip the test body, so no test goes on with an archive that was never made.
  void SetUp() override {
    ArchiveWriter writer({.level = 1, .dictionaryPath = smallDictionary()});
    ASSERT_TRUE(writer.add("text.txt", contents["text.txt"]));
    ASSERT_TRUE(writer.add("data.bin", contents["data.bin"]));
    // This overload pulls the bytes from a reader object instead of taking them from memory.
    ASSERT_TRUE(writer.add("pulled", pulled));
    EXPECT_EQ(writer.entryCount(), 3u);
    MemorySink sink;
    const Result finished = writer.finish(sink);
    ASSERT_TRUE(finished) << finished.message();
    // Takes the bytes out of the sink, which is done with from here on. The second finish() is
    // expected to be refused, so it adds nothing that a test would need.
    archive = std::move(sink.bytes());
    // The writer may not be used again.
    EXPECT_EQ(writer.finish(sink).status(), Status::InvalidArgument);
  }

  // Keyed by name, so that the tests can look up the expected bytes whatever order the archive
  // lists its entries in.
  std::map<std::string, Bytes> contents = {
      {"text.txt", wordText(9000, 7)}, {"data.bin", binaryBytes(7000, 8)}, {"pulled", wordText(5000, 9)}};
  // Built from an element of the map above. Members are initialised in the order of their
  // declaration, so this one has to stay below it.
  VectorReader pulled{contents["pulled"]};
  Bytes archive;
};

TEST_F(ThreeEntries, OpenListsTheEntriesWithoutDecodingOrADictionary) {
  MemorySource source(archive);
  // A dictionary that is not there: open() must not need it.
  ArchiveReader reader(source, {"/nonexistent/korvanth.dic"});
  const Result opened = reader.open();
  ASSERT_TRUE(opened) << opened.message();
  // Listing the entries is not counted as consumption; the count becomes positive only in a run
  // that decodes, as the next test checks.
  EXPECT_EQ(reader.consumedBytes(), 0);
  const ArchiveInfo& info = reader.info();
  // Level 1 is what the fixture asked for. The filter and the checks were left at their defaults,
  // so these lines also pin those defaults: no filter, checks on.
  EXPECT_EQ(info.level, 1);
  EXPECT_FALSE(info.executableFilter);
  EXPECT_TRUE(info.hasChecks);
  EXPECT_NE(info.dictionaryDigest, 0u);
  ASSERT_EQ(info.entries.size(), 3u);
  // Collects names and sizes in a map, so the comparison does not depend on the order of the list.
  // Two entries of one name would fall together here, but with the count fixed at 3 above, the
  // maps could then no longer be equal.
  std::map<std::string, std::int64_t> listed;
  for (std::size_t i = 0; i < info.entries.size(); ++i) {
    const EntryInfo& entry = info.entries[i];
    EXPECT_EQ(entry.index, i);
    EXPECT_TRUE(entry.hasDigest);
    listed[entry.name] = entry.size;
  }
  std::map<std::string, std::int64_t> expected;
  for (const auto& [name, bytes] : contents) expected[name] = static_cast<std::int64_t>(bytes.size());
  EXPECT_EQ(listed, expected);
  // Decoding is where the dictionary is needed.
  EXPECT_EQ(reader.extract([](const EntryInfo&) { return EntryChoice::discard(); }).status(),
            Status::DictionaryUnreadable);
}

TEST_F(ThreeEntries, ExtractWritesTheChosenEntriesAndDiscardsTheRest) {
  MemorySource source(archive);
  std::vector<Event::Kind> kinds;
  std::vector<std::string> ended;
  // The callback notes the name at each entry's end. The status is checked there as well, so a
  // failing entry shows up on its own and not just in the overall result.
  ArchiveReader reader(source, {smallDictionary()}, [&](const Event& event) {
    kinds.push_back(event.kind);
    if (event.kind == Event::Kind::EntryEnd) {
      EXPECT_EQ(event.status, Status::Ok);
      ended.push_back(event.entry->name);
    }
  });
  // The choice refers to a target that has to stay in place until extraction is over. A std::map
  // never moves its elements when others are added, and operator[] creates the target on first
  // use.
  std::map<std::string, MemoryTarget> targets;
  const Result extracted = reader.extract([&](const EntryInfo& entry) {
    if (entry.name == "data.bin") return EntryChoice::discard();
    return EntryChoice::write(targets[entry.name]);
  });
  ASSERT_TRUE(extracted) << extracted.message();
  // Three ends against two targets: the discarded entry is reported like the written ones.
  EXPECT_EQ(ended.size(), 3u);
  ASSERT_EQ(targets.size(), 2u);
  for (auto& [name, target] : targets) {
    EXPECT_TRUE(target.committed()) << name;
    EXPECT_EQ(target.bytes(), contents[name]) << name;
  }
  EXPECT_GT(reader.consumedBytes(), 0);
  // The count may pass the archive's size by up to 8 bytes, so it must not be taken for the exact
  // length of the archive.
  EXPECT_LE(reader.consumedBytes(), static_cast<std::int64_t>(archive.size()) + 8);
  // One archive is extracted once.
  EXPECT_EQ(reader.extract([](const EntryInfo&) { return EntryChoice::discard(); }).status(),
            Status::InvalidArgument);
}

TEST_F(ThreeEntries, StopEndsTheRunBeforeTheChosenEntry) {
  MemorySource source(archive);
  ArchiveReader reader(source, {smallDictionary()});
  // Held by pointer, so a target keeps its address if the vector grows after a choice has been
  // made with it.
  std::vector<std::unique_ptr<RecordingTarget>> targets;
  std::size_t asked = 0;
  // No open() comes first: extract() reads the header by itself, and info() is filled in
  // afterwards.
  const Result extracted = reader.extract([&](const EntryInfo&) {
    // The first question is answered with a target and the second with a stop. The count of 2
    // below proves that the third entry is never asked about.
    if (++asked == 2) return EntryChoice::stop();
    targets.push_back(std::make_unique<RecordingTarget>());
    return EntryChoice::write(*targets.back());
  });
  EXPECT_EQ(extracted.status(), Status::Stopped);
  EXPECT_EQ(asked, 2u);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0]->commits, 1);
  // Which entry comes first is the archive's decision, so the expected bytes are looked up by the
  // name listed at index 0.
  EXPECT_EQ(targets[0]->bytes, contents[reader.info().entries[0].name]);
}

TEST(Writer, RefusesBadLevelsAndNames) {
  const Bytes bytes = {1, 2, 3};
  for (int level : {-1, 10}) {
    ArchiveWriter writer({.level = level, .dictionaryPath = smallDictionary()});
    // A constructor has no result to return, so a level out of range comes to light at the first
    // add().
    EXPECT_EQ(writer.add("a", bytes).status(), Status::InvalidArgument) << level;
  }
  ArchiveWriter writer({.dictionaryPath = smallDictionary()});
  // Of the bytes below 32 tried in this test, only the tab accepted further down may stand in a
  // name.
  for (const char* name : {"", "new\nline", "cr\rname", "nul\x01"}) {
    EXPECT_EQ(writer.add(name, bytes).status(), Status::InvalidArgument) << name;
  }
  EXPECT_TRUE(writer.add("tab\tname", bytes));
  // Four refusals and one success leave a count of 1: a refused name adds no entry and does not
  // spoil the writer for the next add().
  EXPECT_EQ(writer.entryCount(), 1u);
}

// Format 2 on request: its own magic, the checks whatever Options::checks
// says, and the reader tells the formats apart by themselves.
TEST(Format2, RoundTripsEveryKindAndAlwaysCarriesTheChecks) {
  for (const Input& input : inputs()) {
    for (int format : {1, 2}) {
      for (bool filter : {false, true}) {
        SCOPED_TRACE(std::string(input.kind) + " format " + std::to_string(format) + (filter ? " filter" : ""));
        Options options;
        options.format = format;
        options.level = 1;
        options.executableFilter = filter;
        // Format 1 obeys this and writes no "-k" option, while format 2 writes it all the same.
        // The two checks on " -k" and hasChecks below rest on this difference.
        options.checks = false;
        options.dictionaryPath = smallDictionary();
        Bytes archive;
        ASSERT_TRUE(compress(input.bytes, "entry", options, archive));
        // Cuts out the first line without its CR. If there were no CR, std::find would return the
        // end and the whole archive would be taken.
        const std::string firstLine(archive.begin(), std::find(archive.begin(), archive.end(), '\r'));
        EXPECT_EQ(firstLine.starts_with(format == 2 ? "KORVANTH2-1" : "Korvanth -1"), true) << firstLine;
        EXPECT_EQ(firstLine.find(" -k") != std::string::npos, format == 2) << firstLine;
        MemorySource source(archive);
        // No dictionary is named here, since only the header is read. The decompress() call below
        // is the one that needs it.
        ArchiveReader reader(source);
        ASSERT_TRUE(reader.open());
        EXPECT_EQ(reader.info().format, format);
        EXPECT_EQ(reader.info().hasChecks, format == 2);
        Bytes output;
        ASSERT_TRUE(decompress(archive, output, nullptr, {smallDictionary()}));
        EXPECT_EQ(output, input.bytes);
      }
    }
  }
}

TEST(Format2, HeaderRulesOfEachFormat) {
  // 5000000000 lies above the 32-bit limit of 4294967296 but fits into 64 bits. The 20 digits of
  // 99999999999999999999 pass even the 64-bit maximum of 9223372036854775807, so format 2 has to
  // refuse them too.
  struct Case {
    const char* header;  // the trailer (an empty side stream) follows
    Status status;
    std::int64_t size;  // of the one entry, when the header opens
  } cases[] = {
      // Sizes past 32 bits: only format 2 stores them.
      {"Korvanth -0\r\n5000000000\ta\r\n\x1A", Status::Damaged, 0},
      {"KORVANTH2-0 -k0000000000000000,0000000000000000\r\n5000000000\ta\r\n\x1A", Status::Ok, 5000000000},
      {"KORVANTH2-0 -k0000000000000000,0000000000000000\r\n99999999999999999999\ta\r\n\x1A", Status::Damaged, 0},
      // The checks are part of format 2, optional in format 1.
      {"KORVANTH2-0\r\n0\ta\r\n\x1A", Status::Damaged, 0},
      {"Korvanth -0\r\n0\ta\r\n\x1A", Status::Ok, 0},
      // A format this reader does not know is no archive.
      {"KORVANTH3-0 -k0000000000000000,0000000000000000\r\n0\ta\r\n\x1A", Status::NotAnArchive, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.header);
    Bytes archive = toBytes(c.header);
    // Four zero bytes stand for the empty side stream. No coded data follows the header, yet the
    // entry of 5000000000 bytes opens, as open() takes sizes from the header without decoding.
    archive.insert(archive.end(), 4, 0);
    MemorySource source(archive);
    ArchiveReader reader(source);
    const Result opened = reader.open();
    EXPECT_EQ(opened.status(), c.status) << opened.message();
    if (opened) {
      ASSERT_EQ(reader.info().entries.size(), 1u);
      EXPECT_EQ(reader.info().entries[0].size, c.size);
    }
  }
}

// Format 2's history is 16 memory units, allocated with the models and
// counted in the memory figure; format 1's stays 4 MiB.
TEST(Format2, HistorySizeIsCountedInTheMemoryFigure) {
  const Bytes bytes = wordText(2000, 3);
  // Indexed by the format number, so slot 0 stays unused.
  std::int64_t memory[3] = {};
  for (int format : {1, 2}) {
    ArchiveWriter writer({.level = 1, .format = format, .dictionaryPath = smallDictionary()});
    ASSERT_TRUE(writer.add("a", bytes));
    MemorySink sink;
    ASSERT_TRUE(writer.finish(sink));
    memory[format] = writer.memoryBytes();
  }
  // At level 1 the unit is 1 << 19, or 524288 bytes, and 16 of them make 8388608. Less the 4194304
  // bytes of format 1, the difference is 4194304. Both writers use the same level, so whatever
  // else they count cancels out.
  EXPECT_EQ(memory[2] - memory[1], (std::int64_t{16} << 19) - (std::int64_t{1} << 22));
}

TEST(Format2, WriterRefusesUnknownFormats) {
  // The nearest numbers on either side of the known formats 1 and 2. As with a bad level, the
  // refusal comes from add().
  for (int format : {0, 3}) {
    ArchiveWriter writer({.format = format, .dictionaryPath = smallDictionary()});
    EXPECT_EQ(writer.add("a", Bytes{1, 2, 3}).status(), Status::InvalidArgument) << format;
  }
}

}  // namespace
}  // namespace korvanth::librarytest
