// Unpacking under injected faults: a full disk, a folder that cannot take
// the files, names that already exist (also as symbolic links) and memory
// running out, a run stopped by a signal or a file size limit. The files
// that could be written stay whole; a file that could not be written
// completely is removed, and what was there before is never touched.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/driver/faults/program_process.h"
#include "tests/driver/faults/small_disk.h"

namespace korvanth::faults {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// An archive of a small text ("note", coded first) and 24 KB of noise.
class ExtractionFaults : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::permissions(source_.path(), fs::perms::all);
    writeBytes(source_ / "note", wordText(600));
    writeBytes(source_ / "noise", randomBytes(24 * 1024, 5));
    ASSERT_EQ(runProgram(in(source_.path(), {"a.kv", "note", "noise"})).exitCode, 0);
  }
  std::string archive() const { return (source_ / "a.kv").string(); }
  Bytes original(const std::string& name) const { return readBytes(source_ / name); }

  ScratchFolder source_;
};

TEST_F(ExtractionFaults, FullDiskRemovesTheFileItCouldNotFinish) {
  SmallDisk disk(64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  disk.fillLeaving(8192);

  const Outcome run = runProgram(in(disk.path(), {archive()}));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.output, HasSubstr("cannot write noise, file removed\n"));
  EXPECT_THAT(entriesOf(disk.path()), ElementsAre("filler", "note"));
  EXPECT_EQ(readBytes(disk.path() / "note"), original("note"));
}

TEST_F(ExtractionFaults, FolderThatCannotTakeTheFilesSkipsEveryEntry) {
  if (!canRunUnprivileged()) GTEST_SKIP() << "cannot run as an unprivileged user";
  ScratchFolder shut;  // readable, not writable, for anyone but root

  const Outcome run = runProgram(in(shut.path(), {archive()}).asNobody());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.output, HasSubstr("note: cannot create, skipping...\n"));
  EXPECT_THAT(run.output, HasSubstr("noise: cannot create, skipping...\n"));
  EXPECT_THAT(entriesOf(shut.path()), ElementsAre());
}

// What stands under the first stored name before extraction.
enum class InTheWay { File, LinkToFile, DanglingLink, Folder };

std::string nameOf(InTheWay kind) {
  switch (kind) {
    case InTheWay::File: return "File";
    case InTheWay::LinkToFile: return "LinkToFile";
    case InTheWay::DanglingLink: return "DanglingLink";
    case InTheWay::Folder: return "Folder";
  }
  return "";
}
void PrintTo(InTheWay kind, std::ostream* os) { *os << nameOf(kind); }

class NameInTheWay : public ExtractionFaults, public ::testing::WithParamInterface<InTheWay> {};

// Nothing that exists is replaced or written through: the run stops at the
// name with exit code 1, and a link's target stays as it was (or absent).
TEST_P(NameInTheWay, StopsTheRunAndTouchesNothing) {
  ScratchFolder outside;
  ScratchFolder out;
  const Bytes before = toBytes("was here before\n");
  switch (GetParam()) {
    case InTheWay::File: writeBytes(out / "note", before); break;
    case InTheWay::LinkToFile:
      writeBytes(outside / "target", before);
      fs::create_symlink(outside / "target", out / "note");
      break;
    case InTheWay::DanglingLink: fs::create_symlink(outside / "target", out / "note"); break;
    case InTheWay::Folder: fs::create_directory(out / "note"); break;
  }

  const Outcome run = runProgram(in(out.path(), {archive()}));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.output, HasSubstr("Error: File note already exists\n"));
  EXPECT_THAT(entriesOf(out.path()), ElementsAre("note"));
  switch (GetParam()) {
    case InTheWay::File: EXPECT_EQ(readBytes(out / "note"), before); break;
    case InTheWay::LinkToFile: EXPECT_EQ(readBytes(outside / "target"), before); break;
    case InTheWay::DanglingLink: EXPECT_FALSE(fs::exists(outside / "target")); break;
    case InTheWay::Folder: EXPECT_THAT(entriesOf(out / "note"), ElementsAre()); break;
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, NameInTheWay,
                         ::testing::Values(InTheWay::File, InTheWay::LinkToFile, InTheWay::DanglingLink,
                                           InTheWay::Folder),
                         [](const auto& test) { return nameOf(test.param); });


// A stored name "inner/note" whose folder is, in the current folder, a
// link to somewhere else: the file must not be created through the link.
TEST(ExtractionThroughLinks, LinkedFolderIsNotFollowed) {
  ScratchFolder source;
  fs::create_directory(source / "inner");
  writeBytes(source / "inner" / "note", wordText(300));
  writeBytes(source / "after", wordText(200));
  ASSERT_EQ(runProgram(in(source.path(), {"a.kv", "inner/note", "after"})).exitCode, 0);
  ScratchFolder outside;
  ScratchFolder out;
  fs::create_directory_symlink(outside.path(), out / "inner");

  const Outcome run = runProgram(in(out.path(), {(source / "a.kv").string()}));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.output, HasSubstr("inner/note: cannot create, skipping...\n"));
  EXPECT_THAT(entriesOf(outside.path()), ElementsAre());
  // The entries after it still decode.
  EXPECT_EQ(readBytes(out / "after"), wordText(200));
}

// The level travels in the archive: one that asks for level 9 runs out of
// memory on a small machine when its first file is decoded.
TEST_F(ExtractionFaults, MemoryExhaustedAtAHighLevelLeavesNoFile) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  Bytes packed = readBytes(archive());
  const std::string levelZero = "Korvanth -0";
  ASSERT_EQ(std::string(packed.begin(), packed.begin() + static_cast<std::ptrdiff_t>(levelZero.size())), levelZero);
  packed[levelZero.size() - 1] = '9';
  writeBytes(source_ / "high.kv", packed);
  ScratchFolder out;

  const Outcome run = runProgram(in(out.path(), {(source_ / "high.kv").string()}).withAddressSpace(kSmallAddressSpace));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.errors, "Out of memory\n");
  EXPECT_THAT(entriesOf(out.path()), ElementsAre());
}

// An archive of a small text ("note", coded first) and 256 KB of noise
// that take seconds to decode, so that a run can be stopped while the
// noise is written.
class InterruptedExtraction : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    writeBytes(source_ / "note", wordText(600));
    writeBytes(source_ / "noise", randomBytes(256 * 1024, 8));
    ASSERT_EQ(runProgram(in(source_.path(), {"a.kv", "note", "noise"})).exitCode, 0);
  }
  std::string archive() const { return (source_ / "a.kv").string(); }

  ScratchFolder source_;
};

// The file being written never has its real name, and a caught signal
// removes it: only the file extracted whole before stays. The process
// still ends by the signal.
TEST_P(InterruptedExtraction, LeavesOnlyTheWholeFiles) {
  ScratchFolder out;
  {
    ProgramProcess run(in(out.path(), {archive()}));
    ASSERT_TRUE(waitForEntry(out.path(), ".noise."));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    run.kill(GetParam());
    const Outcome killed = run.wait();
    ASSERT_EQ(killed.signal, GetParam()) << killed.output;
  }
  EXPECT_THAT(entriesOf(out.path()), ElementsAre("note"));
  EXPECT_EQ(readBytes(out / "note"), readBytes(source_ / "note"));
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedExtraction, ::testing::Values(SIGTERM, SIGINT, SIGHUP),
                         [](const auto& test) { return std::string(sigabbrev_np(test.param)); });

// A file that outgrows the file size limit raises SIGXFSZ part-way: the
// part written is removed with its temporary name.
TEST_F(InterruptedExtraction, FileSizeLimitRemovesThePartWritten) {
  ScratchFolder out;
  const Outcome run = runProgram(in(out.path(), {archive()}).withFileSizeLimit(64 * 1024));
  EXPECT_EQ(run.signal, SIGXFSZ) << run.output;
  EXPECT_THAT(entriesOf(out.path()), ElementsAre("note"));
}

}  // namespace
}  // namespace korvanth::faults
