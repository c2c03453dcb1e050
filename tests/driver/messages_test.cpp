/*
 * Drives the built program as a child process and checks what its user can observe: the exit code,
 * the console text and the files it leaves. Each test gets a new working folder from the
 * ProgramTest fixture, fills it, runs the program and compares the results. Valid archives come
 * from compress, which expects its own run to succeed; tests that need limits or another copy of
 * the program fill a ProgramCall and hand it to runProgram.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "driver/command_line.h"
#include "tests/driver/program_runner.h"
#include "text/text_transform_error.h"

namespace korvanth::testing {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every entry of `folder`, for checks that nothing else was left behind.
std::vector<std::string> entriesOf(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) names.push_back(fs::relative(e.path(), folder));
  // Folders are walked in no fixed order, so sorting lets a test compare the names with a literal
  // list.
  std::sort(names.begin(), names.end());
  return names;
}

using Names = std::vector<std::string>;

TEST_F(ProgramTest, BareRunPrintsTheUsageAndCountsTheStartUpTables) {
  const ProgramRun bare = run({});
  EXPECT_EQ(bare.exitCode, 0);
  // History 2^22, LogTable 65536, logit table 2 x 4096, each with 64 bytes of alignment.
  constexpr long long kStartUpMemory = (1 << 22) + 65536 + 2 * 4096 + 3 * 64;
  // The sum is 4194304 + 65536 + 8192 + 192 = 4268224, so the output must end in "memory 4268224
  // bytes" and a blank line.
  const std::string report = "memory " + std::to_string(kStartUpMemory) + " bytes\n\n";
  EXPECT_TRUE(bare.output.starts_with(usageText("korvanth"))) << bare.output;
  EXPECT_TRUE(bare.output.ends_with(report)) << bare.output;
  EXPECT_TRUE(contains(bare.output, "\"-Me\" (e.g., -4e)"));
}

TEST_F(ProgramTest, OptionsWithoutAnArchivePrintTheUsageAndFail) {
  // Both arguments are options, so no archive name is left; unlike the bare run above, this counts
  // as a failure.
  const ProgramRun r = run({"-4", "-z"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(r.output.starts_with(usageText("korvanth"))) << r.output;
  EXPECT_TRUE(contains(r.output, "Time ")) << r.output;
}

TEST_F(ProgramTest, UnknownOptionIsReportedAndTheRunGoesOn) {
  writeText(path("f"), "data");
  const ProgramRun r = run({"-z", "a.kv", "f"});
  EXPECT_EQ(r.exitCode, 0);
  EXPECT_TRUE(contains(r.output, "Option -z ignored\n")) << r.output;
  EXPECT_TRUE(fs::exists(path("a.kv")));
}

TEST_F(ProgramTest, ExistingArchiveWithNamesIsRefused) {
  writeText(path("f"), "data");
  compress("a.kv", {"f"});
  // The message and exit code alone would not show that the refused run left the archive's bytes
  // alone.
  const Bytes before = readBytes(path("a.kv"));
  const ProgramRun r = run({"a.kv", "f"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.output, "File a.kv already exists\n")) << r.output;
  EXPECT_EQ(readBytes(path("a.kv")), before);
}

TEST_F(ProgramTest, FileNotInArchiveFormatIsRefused) {
  // These are the signature cut one letter short, an empty file, a header with a lower-case k, and
  // plain text ending in CR LF. Each must fail in the same way.
  for (const std::string content : {"Korvant", "", "korvanth -0\r\n\x1A", "Not an archive at all\r\n"}) {
    writeText(path("x.kv"), content);
    const ProgramRun r = run({"x.kv"});
    EXPECT_EQ(r.exitCode, 1) << content;
    EXPECT_TRUE(contains(r.output, "Archive file x.kv not in Korvanth format\n")) << r.output;
  }
  fs::create_directory(path("folder.kv"));
  const ProgramRun folder = run({"folder.kv"});
  EXPECT_EQ(folder.exitCode, 1);
  EXPECT_TRUE(contains(folder.output, "Archive file folder.kv not in Korvanth format\n")) << folder.output;
}

TEST_F(ProgramTest, MissingFilesAreSkippedAndNoFilesMeansNoArchive) {
  writeText(path("f"), "data");
  // The archive of the others is written, but the run reports the input it
  // dropped.
  const ProgramRun some = run({"a.kv", "nothere", "f"});
  EXPECT_EQ(some.exitCode, 1);
  EXPECT_TRUE(contains(some.output, "File not found, skipping: nothere\n")) << some.output;
  EXPECT_TRUE(contains(some.output, "1 input skipped\n")) << some.output;
  EXPECT_TRUE(fs::exists(path("a.kv")));

  const ProgramRun none = run({"b.kv", "nothere"});
  EXPECT_EQ(none.exitCode, 1);
  EXPECT_TRUE(contains(none.output, "No files to compress, no archive created.\n")) << none.output;
  // From standard input: an empty first line means no names at all.
  const ProgramRun empty = run({"c.kv"}, "\n");
  EXPECT_EQ(empty.exitCode, 1);
  EXPECT_TRUE(contains(empty.output, "Enter names of files to compress, followed by blank line or EOF.\n"));
  EXPECT_TRUE(contains(empty.output, "No files to compress, no archive created.\n")) << empty.output;
  // Only the first run's archive is there: the two runs without input leave neither b.kv, c.kv nor
  // a temporary file.
  EXPECT_EQ(entriesOf(folder_), (Names{"a.kv", "f"}));
}

TEST_F(ProgramTest, NamesThatCouldNotBeExtractedAreNotStored) {
  writeText(path("f"), "data");
  // The file really exists beside the working folder, so its refusal comes from the ".." and not
  // from a missing file.
  writeText(folder_.parent_path() / "outside", "outside");
  writeText(path("line\nbreak"), "x");
  fs::create_directory(path("folder"));
  // Of the five names after the archive, three count as skipped: "../outside", the one with the
  // line break, and "/". The empty folder is not counted, and f is stored.
  const ProgramRun r = run({"a.kv", "../outside", "line\nbreak", "folder", "/", "f"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(contains(r.output, "3 inputs skipped\n")) << r.output;
  EXPECT_TRUE(contains(r.output, "Name with \"..\" not stored, skipping: ../outside\n")) << r.output;
  EXPECT_TRUE(contains(r.output, "Name with control characters cannot be stored, skipping: line\nbreak\n"));
  EXPECT_FALSE(contains(r.output, "folder")) << r.output;  // empty: adds nothing, and is no error
  EXPECT_TRUE(contains(r.output, "No name left to store, skipping: /\n"));
  const Bytes archive = withoutChecks(readBytes(path("a.kv")));
  // The file list must be one line, the size 4 of "data", a tab and the name f, and then the 0x1A
  // byte; another stored name would break the match.
  EXPECT_TRUE(std::string(archive.begin(), archive.end()).starts_with("Korvanth -0\r\n4\tf\r\n\x1A"));
}

TEST_F(ProgramTest, FilesPastTheSizeLimitAreDroppedUnread) {
  // Sparse: 2 GiB of size without the disk space or the reading.
  const fs::path big = path("big");
  writeText(big, "");
  // 1LL << 31 is 2147483648 bytes, exactly 2 GiB; the LL matters because a 32-bit int cannot hold
  // that value.
  ASSERT_EQ(truncate(big.c_str(), 1LL << 31), 0);
  writeText(path("f"), "data");
  const ProgramRun r = run({"a.kv", "big", "f"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(contains(r.output, "File would pass the 2 GB limit of an archive, skipping: big\n")) << r.output;
  const Bytes archive = withoutChecks(readBytes(path("a.kv")));
  EXPECT_TRUE(std::string(archive.begin(), archive.end()).starts_with("Korvanth -0\r\n4\tf\r\n\x1A"));
}

TEST_F(ProgramTest, ArchiveThatCannotBeCreatedLeavesNothing) {
  writeText(path("f"), "data");
  const ProgramRun noFolder = run({"nofolder/a.kv", "f"});
  EXPECT_EQ(noFolder.exitCode, 1);
  EXPECT_TRUE(contains(noFolder.output, "Cannot create archive: nofolder/a.kv\n")) << noFolder.output;
  // A dangling link is neither followed nor replaced.
  fs::create_symlink("target.kv", path("link.kv"));
  const ProgramRun link = run({"link.kv", "f"});
  EXPECT_EQ(link.exitCode, 1);
  EXPECT_TRUE(contains(link.output, "Cannot create archive: link.kv\n")) << link.output;
  // target.kv is missing from this list, which shows that nothing was written through the link;
  // link.kv is listed as the link itself.
  EXPECT_EQ(entriesOf(folder_), (Names{"f", "link.kv"}));
  EXPECT_TRUE(fs::is_symlink(path("link.kv")));
}

TEST_F(ProgramTest, ExistingOutputStopsTheExtractionWithAnError) {
  writeText(path("a"), "first");
  writeText(path("b"), "second");
  writeText(path("c"), "third");
  // The order matters: b lies between a and c, so the test sees one file before the conflict and
  // one after it.
  compress("x.kv", {"a", "b", "c"});
  fs::create_directory(path("out"));
  writeText(path("out/b"), "mine");
  const ProgramRun r = runIn(path("out"), {"../x.kv"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.output, "         6 b: Error: File b already exists\n")) << r.output;
  EXPECT_EQ(readBytes(path("out/a")), toBytes("first"));   // extracted before it: kept
  EXPECT_EQ(readBytes(path("out/b")), toBytes("mine"));    // never overwritten
  EXPECT_FALSE(fs::exists(path("out/c")));                 // the run stopped
}

TEST_F(ProgramTest, ExistingLinkCountsAsExistingAndIsNotFollowed) {
  writeText(path("a"), "content");
  compress("x.kv", {"a"});
  fs::create_directory(path("out"));
  // The target is relative to the link's folder, so "../victim" would be created in the working
  // folder if the link were followed.
  fs::create_symlink("../victim", path("out/a"));
  const ProgramRun r = runIn(path("out"), {"../x.kv"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.output, "Error: File a already exists\n")) << r.output;
  EXPECT_FALSE(fs::exists(path("victim")));
}

TEST_F(ProgramTest, EntryThatCannotBeCreatedIsSkippedAndTheRunFailsAtTheEnd) {
  fs::create_directory(path("sub"));
  // The entry to be skipped is stored first, so "after" comes out right only if the run gets past
  // these 500 bytes in the coded stream.
  writeText(path("sub/inner"), dictionaryText(500));
  writeText(path("after"), "after content");
  compress("x.kv", {"sub/inner", "after"});
  fs::create_directory(path("out"));
  writeText(path("out/sub"), "a file where the folder would go");
  const ProgramRun r = runIn(path("out"), {"../x.kv"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(contains(r.output, "sub/inner: cannot create, skipping...\n")) << r.output;
  EXPECT_TRUE(contains(r.output, "after: extracted\n")) << r.output;
  EXPECT_EQ(readBytes(path("out/after")), toBytes("after content"));
  EXPECT_TRUE(contains(r.output, " sec.")) << r.output;  // the statistics line still closes the run
}

// Rewrites stored names in place; the coded stream does not hold names, so
// the archive stays decodable when each new name has the old one's length.
void renameEntries(const fs::path& archive, const std::vector<std::pair<std::string, std::string>>& renames) {
  Bytes bytes = readBytes(archive);
  std::string text(bytes.begin(), bytes.end());
  for (const auto& [from, to] : renames) {
    // A failed assertion returns from this helper alone: the archive is not rewritten, but the
    // calling test runs on.
    ASSERT_EQ(from.size(), to.size());
    // The tab before and the CR LF after tie the match to the end of a file list line, and at + 1
    // steps over the tab. So up1 between them becomes ../ with both separators kept.
    const std::size_t at = text.find("\t" + from + "\r\n");
    ASSERT_NE(at, std::string::npos) << from;
    text.replace(at + 1, from.size(), to);
  }
  writeBytes(archive, toBytes(text));
}

TEST_F(ProgramTest, UnsafeStoredNamesAreRefusedAndTheFollowingFilesStillDecode) {
  // An absolute name that points into the test's own parent folder.
  const std::string absolute = (folder_.parent_path() / "escaped").string();
  // renameEntries needs names of equal length, so the file is first stored under as many letters p
  // as the absolute path has characters.
  const std::string plain(absolute.size(), 'p');
  writeText(path("up1"), dictionaryText(700));
  writeText(path(plain), dictionaryText(900));
  writeBytes(path("good"), binaryBytes(800, 5));
  compress("x.kv", {"up1", plain, "good"});
  renameEntries(path("x.kv"), {{"up1", "../"}, {plain, absolute}});
  fs::create_directory(path("out"));
  const ProgramRun r = runIn(path("out"), {"../x.kv"});
  EXPECT_EQ(r.exitCode, 1) << r.output;
  EXPECT_TRUE(contains(r.output, "       700 ../: unsafe name, skipping...\n")) << r.output;
  EXPECT_TRUE(contains(r.output, "       900 " + absolute + ": unsafe name, skipping...\n")) << r.output;
  // The refused entries of 700 and 900 bytes come before this one, so its exact content shows that
  // decoding stayed in step through both.
  EXPECT_EQ(readBytes(path("out/good")), binaryBytes(800, 5));
  EXPECT_FALSE(fs::exists(absolute));
  // The listing starts at the parent of the working folder, so a file written there through either
  // renamed entry would show up as an extra name.
  Names expected{"work", "work/" + plain, "work/good", "work/out", "work/out/good", "work/up1", "work/x.kv"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entriesOf(folder_.parent_path()), expected);
}

TEST_F(ProgramTest, FailedArchiveWritesLeaveNoArchive) {
  // Random values from 0 to 39 carry about 5.3 bits each, so 40000 of them need some 26600 bytes
  // even when coded well, far past the limit of 4096.
  writeBytes(path("noise"), binaryBytes(40000, 9));
  ProgramCall call;
  call.arguments = {"a.kv", "noise"};
  call.folder = folder_;
  call.fileSizeLimit = 4096;
  const ProgramRun r = runProgram(call);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.output, "Cannot write archive a.kv, no archive created\n")) << r.output;
  EXPECT_EQ(entriesOf(folder_), (Names{"noise"}));  // neither the archive nor its temporary file
}

TEST_F(ProgramTest, FailedWritesOfAnExtractedFileRemoveIt) {
  writeBytes(path("noise"), binaryBytes(40000, 9));
  // This run has no size limit, so the archive is whole and the later failure comes from writing
  // the extracted 40000 bytes.
  compress("a.kv", {"noise"});
  fs::create_directory(path("out"));
  ProgramCall call;
  call.arguments = {"../a.kv"};
  call.folder = path("out");
  call.fileSizeLimit = 4096;
  const ProgramRun r = runProgram(call);
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.output, "noise: cannot write noise, file removed\n")) << r.output;
  EXPECT_TRUE(fs::is_empty(path("out")));
}

TEST_F(ProgramTest, MissingDictionaryStopsEitherModeWithItsMessage) {
  const fs::path lone = folder_.parent_path() / "lone";
  fs::create_directory(lone);
  // The program is copied without tindra.dic; the message expected below names the path beside
  // this copy, not one in the working folder.
  fs::copy_file(programPath(), lone / "korvanth");
  writeText(path("f"), "data");
  // compress uses the usual copy with its dictionary, so the extraction case below starts from a
  // valid archive.
  compress("x.kv", {"f"});
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"a.kv", "f"}, {"x.kv"}}) {
    ProgramCall call;
    call.arguments = arguments;
    call.folder = folder_;
    call.program = lone / "korvanth";
    const ProgramRun r = runProgram(call);
    EXPECT_EQ(r.exitCode, kExitDictionaryFailure);
    EXPECT_TRUE(contains(r.output, "Can't open dictionary " + (lone / "tindra.dic").string() + "\n")) << r.output;
    EXPECT_TRUE(contains(r.output, "Time ")) << r.output;
  }
  EXPECT_EQ(entriesOf(folder_), (Names{"f", "x.kv"}));
}

TEST_F(ProgramTest, ExhaustedMemoryIsReportedOnStandardErrorAndLeavesNoArchive) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer reserves more address space than the limit allows";
#endif
  writeText(path("f"), dictionaryText(100));
  // Level 9's tables need far more than this address space.
  ProgramCall call;
  call.arguments = {"-9", "a.kv", "f"};
  call.folder = folder_;
  call.addressSpaceLimit = 1LL << 30;
  const ProgramRun r = runProgram(call);
  EXPECT_EQ(r.exitCode, 1) << r.output;
  // The whole error text is compared, so any further output on standard error fails the test.
  EXPECT_EQ(r.errors, "Out of memory\n");
  EXPECT_TRUE(contains(r.output, "Time ")) << r.output;
  EXPECT_EQ(entriesOf(folder_), (Names{"f"}));
}

}  // namespace
}  // namespace korvanth::testing
