// The files the program creates: each is written under a hidden temporary
// name beside its final place, gets its real name only in a commit that
// never replaces anything, and is removed on every other way out, also
// when the run is stopped by a signal.
#include "driver/output_file.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "driver/interrupt_cleanup.h"

namespace korvanth {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

Names entriesOf(const fs::path& folder) {
  Names names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class CreatedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::temp_directory_path() / "korvanth-output-XXXXXX").string();
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    folder_ = pattern;
  }
  void TearDown() override { fs::remove_all(folder_); }
  std::string path(const std::string& name) const { return (folder_ / name).string(); }

  fs::path folder_;
};

TEST_F(CreatedFiles, ExtractedFileHasItsNameOnlyOnceCommitted) {
  const mode_t mask = umask(027);
  {
    OutputFile output(path("made/on/the/way/file"));
    ASSERT_EQ(output.status(), OutputFile::Status::Created);
    const fs::path temporary = output.temporaryName();
    EXPECT_EQ(temporary.parent_path(), folder_ / "made/on/the/way");
    EXPECT_TRUE(temporary.filename().string().starts_with(".file.")) << temporary;
    EXPECT_EQ(entriesOf(folder_ / "made/on/the/way"), Names{temporary.filename().string()});
    std::fputs("contents", output.stream());

    EXPECT_EQ(output.commit(), CommitResult::Done);
    EXPECT_EQ(entriesOf(folder_ / "made/on/the/way"), Names{"file"});
  }
  umask(mask);
  EXPECT_EQ(readText(path("made/on/the/way/file")), "contents");
  EXPECT_EQ(fs::status(path("made/on/the/way/file")).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(CreatedFiles, FileNotCommittedLeavesNothing) {
  {
    OutputFile output(path("file"));
    ASSERT_EQ(output.status(), OutputFile::Status::Created);
    std::fputs("partial", output.stream());
  }
  {
    OutputFile output(path("file"));
    ASSERT_EQ(output.status(), OutputFile::Status::Created);
    output.discard();
    EXPECT_EQ(output.commit(), CommitResult::WriteFailed);
  }
  {
    ArchiveFile archive(path("a.kv"));
    ASSERT_TRUE(archive.created());
    std::fputs("partial", archive.stream());
  }
  EXPECT_EQ(entriesOf(folder_), Names{});
}

TEST_F(CreatedFiles, NameThatExistsBeforeIsReportedAndNothingIsMade) {
  std::ofstream(path("file")) << "before";
  OutputFile output(path("file"));
  EXPECT_EQ(output.status(), OutputFile::Status::Exists);
  EXPECT_EQ(entriesOf(folder_), Names{"file"});
  EXPECT_EQ(readText(path("file")), "before");
}

// What takes the real name while the file is written.
enum class Intruder { File, DanglingLink, Folder };

std::string nameOf(Intruder intruder) {
  switch (intruder) {
    case Intruder::File: return "File";
    case Intruder::DanglingLink: return "DanglingLink";
    case Intruder::Folder: return "Folder";
  }
  return "";
}
void PrintTo(Intruder intruder, std::ostream* os) { *os << nameOf(intruder); }

class NameTakenMeanwhile : public CreatedFiles, public ::testing::WithParamInterface<Intruder> {
 protected:
  void occupy(const std::string& name) const {
    switch (GetParam()) {
      case Intruder::File: std::ofstream(name) << "intruder"; break;
      case Intruder::DanglingLink: fs::create_symlink(path("nowhere"), name); break;
      case Intruder::Folder: fs::create_directory(name); break;
    }
  }
  void expectUntouched(const std::string& name) const {
    switch (GetParam()) {
      case Intruder::File: EXPECT_EQ(readText(name), "intruder"); break;
      case Intruder::DanglingLink: EXPECT_EQ(fs::read_symlink(name), path("nowhere")); break;
      case Intruder::Folder: EXPECT_TRUE(fs::is_empty(name)); break;
    }
  }
};

// The commit refuses, keeps what appeared, and removes the temporary.
TEST_P(NameTakenMeanwhile, CommitFailsAndReplacesNothing) {
  {
    OutputFile output(path("file"));
    ASSERT_EQ(output.status(), OutputFile::Status::Created);
    std::fputs("extracted", output.stream());
    occupy(path("file"));
    EXPECT_EQ(output.commit(), CommitResult::NameTaken);
    EXPECT_EQ(entriesOf(folder_), Names{"file"});
  }
  {
    ArchiveFile archive(path("a.kv"));
    ASSERT_TRUE(archive.created());
    EXPECT_EQ(fs::path(archive.temporaryName()).parent_path(), folder_);
    std::fputs("archive", archive.stream());
    occupy(path("a.kv"));
    EXPECT_EQ(archive.commit(), CommitResult::NameTaken);
  }
  EXPECT_EQ(entriesOf(folder_), (Names{"a.kv", "file"}));
  expectUntouched(path("file"));
  expectUntouched(path("a.kv"));
}

INSTANTIATE_TEST_SUITE_P(Cases, NameTakenMeanwhile,
                         ::testing::Values(Intruder::File, Intruder::DanglingLink, Intruder::Folder),
                         [](const auto& test) { return nameOf(test.param); });

class InterruptedWrite : public CreatedFiles, public ::testing::WithParamInterface<int> {
 protected:
  // Commits one file, starts an archive and another file, and is stopped.
  void writeAndStop(int signal) const {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);  // SIGXFSZ dumps core by default
    const InterruptCleanup cleanup;
    OutputFile done(path("done"));
    std::fputs("whole", done.stream());
    if (done.commit() != CommitResult::Done) _exit(2);
    ArchiveFile archive(path("a.kv"));
    OutputFile output(path("sub/file"));
    std::fputs("partial", archive.stream());
    std::fputs("partial", output.stream());
    std::fflush(nullptr);
    raise(signal);
    _exit(3);
  }
};

// A process with the cleanup installed, stopped while it writes an archive
// and an extracted file (both under temporary names) beside a file it has
// committed: it ends by the signal, and only the committed file stays.
TEST_P(InterruptedWrite, RemovesTheTemporariesAndEndsByTheSignal) {
  EXPECT_EXIT(writeAndStop(GetParam()), ::testing::KilledBySignal(GetParam()), "");
  EXPECT_EQ(entriesOf(folder_), (Names{"done", "sub"}));
  EXPECT_EQ(entriesOf(folder_ / "sub"), Names{});
  EXPECT_EQ(readText(path("done")), "whole");
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedWrite, ::testing::Values(SIGINT, SIGTERM, SIGHUP, SIGXFSZ),
                         [](const auto& test) { return std::string(sigabbrev_np(test.param)); });

// A signal ignored when the program started (nohup, or a caller that wants
// failed writes instead of SIGXFSZ) stays ignored, and the run goes on.
TEST_F(CreatedFiles, SignalIgnoredAtTheStartStaysIgnored) {
  const auto writeThroughHangup = [this] {
    signal(SIGHUP, SIG_IGN);
    const InterruptCleanup cleanup;
    OutputFile output(path("file"));
    raise(SIGHUP);
    std::fputs("whole", output.stream());
    _exit(output.commit() == CommitResult::Done ? 0 : 2);
  };
  EXPECT_EXIT(writeThroughHangup(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(readText(path("file")), "whole");
}

}  // namespace
}  // namespace korvanth
