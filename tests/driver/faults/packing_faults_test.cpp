// Packing under injected faults: a full disk, inputs that cannot be read or
// that change between the size scan and the coding, a folder that cannot
// take the archive, a run killed part-way and memory running out. Each run
// must end with a clear message and a non-zero exit code, and no archive
// may be left under the archive's name, nor any other file of the run.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "tests/driver/faults/program_process.h"
#include "tests/driver/faults/small_disk.h"
#include "tests/support/when_archive_appears.h"

namespace korvanth::faults {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

TEST(PackingFaults, FullDiskLeavesNoArchiveNorTemporaryFile) {
  SmallDisk disk(64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
  disk.fillLeaving(4096);
  ScratchFolder work;
  writeBytes(work / "noise", randomBytes(24 * 1024, 1));

  const Outcome run = runProgram(in(work.path(), {(disk.path() / "a.kv").string(), "noise"}));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.output, HasSubstr("Cannot write archive " + (disk.path() / "a.kv").string() + ", no archive created"));
  EXPECT_THAT(entriesOf(disk.path()), ElementsAre("filler"));
}

// An input that opens but cannot be read, cannot be opened, or is a FIFO
// that nobody writes (which must not hold the run up).
struct UnreadableCase {
  const char* label;
  const char* name;  // as given on the command line
  const char* line;  // what the program says about it
  bool needsUnprivilegedRun;
  friend void PrintTo(const UnreadableCase& c, std::ostream* os) { *os << c.label; }
};

class UnreadableInput : public ::testing::TestWithParam<UnreadableCase> {};

TEST_P(UnreadableInput, IsDroppedWithAMessageAndAloneMakesNoArchive) {
  const UnreadableCase& c = GetParam();
  if (c.needsUnprivilegedRun && !canRunUnprivileged()) GTEST_SKIP() << "cannot run as an unprivileged user";
  ScratchFolder work;
  fs::permissions(work.path(), fs::perms::all);
  writeBytes(work / "locked", wordText(500));
  fs::permissions(work / "locked", fs::perms::none);
  if (mkfifo((work / "fifo").c_str(), 0644) != 0) throw std::runtime_error("mkfifo failed");
  writeBytes(work / "good", wordText(300));
  fs::permissions(work / "good", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

  const Outcome alone = runProgram(in(work.path(), {"alone.kv", c.name}).asNobody(c.needsUnprivilegedRun));
  EXPECT_EQ(alone.exitCode, 1);
  EXPECT_THAT(alone.output, HasSubstr(c.line));
  EXPECT_THAT(alone.output, HasSubstr("No files to compress, no archive created.\n"));
  EXPECT_FALSE(fs::exists(work / "alone.kv"));

  const Outcome both = runProgram(in(work.path(), {"both.kv", c.name, "good"}).asNobody(c.needsUnprivilegedRun));
  EXPECT_EQ(both.exitCode, 1);  // the archive of the others is written
  EXPECT_THAT(both.output, HasSubstr(c.line));
  EXPECT_THAT(both.output, HasSubstr("1 input skipped\n"));
  ScratchFolder out;
  fs::permissions(out.path(), fs::perms::all);
  ASSERT_EQ(runProgram(in(out.path(), {(work / "both.kv").string()})).exitCode, 0);
  EXPECT_THAT(entriesOf(out.path()), ElementsAre("good"));
  EXPECT_EQ(readBytes(out / "good"), readBytes(work / "good"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableInput,
    ::testing::Values(
        // Root reads any file whatever its mode, so this runs as "nobody".
        UnreadableCase{"NoPermission", "locked", "File not found, skipping: locked\n", true},
        // Opens, but every read fails with an I/O error.
        UnreadableCase{"ReadError", "/proc/self/mem", "Cannot read file, skipping: /proc/self/mem\n", false},
        UnreadableCase{"Fifo", "fifo", "fifo: not a regular file, skipping\n", false}),
    [](const auto& test) { return std::string(test.param.label); });

// Runs `change` once the archive's temporary file has appeared, when the
// sizes are gathered: the lead file, listed before the file changed, keeps
// the run busy meanwhile, in the checks' pass over every file or in coding
// (either finds the change). The folder is watched from before the program
// starts.
class ChangeWhileLeadIsCoded {
 public:
  static constexpr std::size_t kLeadSize = 128 * 1024;

  ChangeWhileLeadIsCoded(const ScratchFolder& work, std::function<void()> change)
      : when_(work.path(), std::move(change), kPatienceMs) {
    writeBytes(work / "lead", randomBytes(kLeadSize, 7));
  }

 private:
  static constexpr int kPatienceMs = 30000;  // the program may never get there

  testing::WhenArchiveAppears when_;
};

struct ChangeCase {
  const char* label;
  std::size_t scanned;  // bytes seen when the sizes are gathered
  std::size_t coded;    // bytes found when the file is coded
  friend void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.label; }
};

class ChangingInput : public ::testing::TestWithParam<ChangeCase> {};

// The driver reads every file twice: once for its size and text detection,
// once for coding. A file that changed size meanwhile would make the header
// and the stream disagree, so the run stops.
TEST_P(ChangingInput, StopsTheRunWithoutAnArchive) {
  const ChangeCase& c = GetParam();
  ScratchFolder work;
  // Binary, like the lead, so that the lead keeps its place in front.
  writeBytes(work / "changing", randomBytes(c.scanned, 1));
  Outcome run;
  bool changed = false;
  {
    ChangeWhileLeadIsCoded change(work, [&] {
      writeBytes(work / "changing", randomBytes(c.coded, 2));
      changed = true;
    });
    run = runProgram(in(work.path(), {"a.kv", "lead", "changing"}));
  }
  ASSERT_TRUE(changed) << run.output;
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.output, HasSubstr("size changed to " + std::to_string(c.coded) + ", no archive created\n"));
  EXPECT_THAT(entriesOf(work.path()), ElementsAre("changing", "lead"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ChangingInput,
                         ::testing::Values(ChangeCase{"Shrinks", 3000, 1000}, ChangeCase{"Grows", 1000, 3000},
                                           ChangeCase{"Empties", 1000, 0}),
                         [](const auto& test) { return std::string(test.param.label); });

TEST(PackingFaults, InputRemovedBeforeItIsCodedStopsTheRun) {
  ScratchFolder work;
  writeBytes(work / "victim", randomBytes(2000, 3));
  Outcome run;
  bool changed = false;
  {
    ChangeWhileLeadIsCoded change(work, [&] {
      fs::remove(work / "victim");
      changed = true;
    });
    run = runProgram(in(work.path(), {"a.kv", "lead", "victim"}));
  }
  ASSERT_TRUE(changed) << run.output;
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.output, HasSubstr("cannot be read again, no archive created\n"));
  EXPECT_THAT(entriesOf(work.path()), ElementsAre("lead"));
}

TEST(PackingFaults, FolderThatCannotTakeTheArchive) {
  if (!canRunUnprivileged()) GTEST_SKIP() << "cannot run as an unprivileged user";
  ScratchFolder work;
  fs::permissions(work.path(), fs::perms::all);
  fs::create_directory(work / "shut");
  fs::permissions(work / "shut", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                      fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  writeBytes(work / "text", wordText(400));

  const Outcome run = runProgram(in(work.path(), {"shut/a.kv", "text"}).asNobody());
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_THAT(run.output, HasSubstr("Cannot create archive: shut/a.kv\n"));
  EXPECT_TRUE(entriesOf(work / "shut").empty());
}

class KilledPacking : public ::testing::TestWithParam<int> {};

// Whenever the run is stopped, nothing may stand under the archive's name,
// so that a later run packs afresh instead of taking a broken file for an
// archive to extract. A signal the program can catch removes the hidden
// temporary archive as well; the process still ends by that signal.
TEST_P(KilledPacking, LeavesNothingUnderTheArchiveName) {
  ScratchFolder work;
  writeBytes(work / "noise", randomBytes(200 * 1024, 4));
  {
    ProgramProcess run(in(work.path(), {"a.kv", "noise"}));
    // Coding begins once the temporary archive is made; the 200 KB take
    // seconds to code, so the signal comes part-way.
    ASSERT_TRUE(waitForEntry(work.path(), ".a.kv."));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    run.kill(GetParam());
    const Outcome killed = run.wait();
    ASSERT_EQ(killed.signal, GetParam()) << killed.output;
  }
  EXPECT_FALSE(fs::exists(work / "a.kv"));
  if (GetParam() != SIGKILL) {
    EXPECT_THAT(entriesOf(work.path()), ElementsAre("noise"));
  }

  writeBytes(work / "small", wordText(200));
  ASSERT_EQ(runProgram(in(work.path(), {"a.kv", "small"})).exitCode, 0);
  ScratchFolder out;
  ASSERT_EQ(runProgram(in(out.path(), {(work / "a.kv").string()})).exitCode, 0);
  EXPECT_EQ(readBytes(out / "small"), wordText(200));
}

INSTANTIATE_TEST_SUITE_P(Signals, KilledPacking, ::testing::Values(SIGKILL, SIGTERM, SIGINT, SIGHUP),
                         [](const auto& test) { return std::string(sigabbrev_np(test.param)); });

// An archive that outgrows the file size limit raises SIGXFSZ in the
// middle of a write: the temporary archive goes, and the run ends by the
// signal rather than as a success.
TEST(PackingFaults, FileSizeLimitRemovesTheTemporaryArchive) {
  ScratchFolder work;
  writeBytes(work / "noise", randomBytes(200 * 1024, 6));

  const Outcome run = runProgram(in(work.path(), {"a.kv", "noise"}).withFileSizeLimit(64 * 1024));
  EXPECT_EQ(run.signal, SIGXFSZ) << run.output;
  EXPECT_THAT(entriesOf(work.path()), ElementsAre("noise"));
}

TEST(PackingFaults, MemoryExhaustedAtAHighLevel) {
  if (kAddressSanitizer) GTEST_SKIP() << "AddressSanitizer reserves more address space than the limit allows";
  ScratchFolder work;
  writeBytes(work / "text", wordText(2000));

  const Outcome run = runProgram(in(work.path(), {"-9", "a.kv", "text"}).withAddressSpace(kSmallAddressSpace));
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.errors, "Out of memory\n");
  EXPECT_THAT(entriesOf(work.path()), ElementsAre("text"));
}

}  // namespace
}  // namespace korvanth::faults
