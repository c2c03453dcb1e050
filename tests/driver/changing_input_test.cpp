#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>

#include "driver/file_gathering.h"
#include "tests/driver/program_runner.h"
#include "text/text_transform.h"

namespace korvanth::testing {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Holds the program between gathering its files and coding them, changes
// a file there, and lets it go on. The first file to code is a named pipe:
// its content is served once for gathering and, after the archive's
// temporary file has appeared (gathering is over), once more for coding;
// until then the program waits on the pipe.
class ChangeAfterGathering {
 public:
  template <class Change>
  ChangeAfterGathering(fs::path folder, fs::path pipe, Change change) : pipe_(std::move(pipe)) {
    if (mkfifo(pipe_.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    thread_ = std::thread([this, folder = std::move(folder), change] {
      if (!serve() || !awaitTemporaryArchive(folder)) return;
      change();
      serve();
    });
  }
  ~ChangeAfterGathering() { thread_.join(); }

 private:
  static constexpr std::chrono::seconds kPatience{60};

  // Waits for a reader, writes the pipe's content and closes.
  bool serve() {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    int fd = -1;
    while ((fd = open(pipe_.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    [[maybe_unused]] const ssize_t written = write(fd, "abc", 3);
    close(fd);
    return true;
  }

  static bool awaitTemporaryArchive(const fs::path& folder) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < deadline) {
      for (const auto& e : fs::directory_iterator(folder)) {
        if (e.path().filename().string().starts_with(".a.kv.")) return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }

  fs::path pipe_;
  std::thread thread_;
};

TEST_F(ProgramTest, FileThatChangedSizeBeforeItIsCodedFailsTheRun) {
  writeText(path("data"), "abc");
  ProgramRun r;
  {
    ChangeAfterGathering change(folder_, path("pipe"), [this] { writeText(path("data"), "abcdef"); });
    r = run({"a.kv", "pipe", "data"});
  }
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.output, "data                             3 -> size changed to 6, no archive created\n"))
      << r.output;
  EXPECT_FALSE(fs::exists(path("a.kv")));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);  // pipe and data
}

TEST_F(ProgramTest, FileThatCannotBeReopenedFailsTheRun) {
  writeText(path("data"), "abc");
  ProgramRun r;
  {
    ChangeAfterGathering change(folder_, path("pipe"), [this] { fs::remove(path("data")); });
    r = run({"a.kv", "pipe", "data"});
  }
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.output, "data                             3 -> cannot be read again, no archive created\n"))
      << r.output;
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);  // only the pipe
}

TEST_F(ProgramTest, GatheringKeepsTheTotalWithinTheLimitWithoutReadingWhatDoesNotFit) {
  writeText(path("f60"), std::string(60, 'a'));
  writeText(path("f50"), std::string(50, 'b'));
  writeText(path("f101"), std::string(101, 'c'));
  writeText(path("f40"), std::string(40, 'd'));
  const std::vector<std::string> names = {path("f60"), path("f50"), path("f101"), path("f40")};
  ::testing::internal::CaptureStdout();
  const std::vector<PlannedFile> list = gatherFiles(names, 100);
  const std::string said = ::testing::internal::GetCapturedStdout();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].size + list[1].size, 100);
  EXPECT_TRUE(contains(said, "File would pass the 2 GB limit of an archive, skipping: " + names[1])) << said;
  EXPECT_TRUE(contains(said, "File would pass the 2 GB limit of an archive, skipping: " + names[2])) << said;
}

}  // namespace
}  // namespace korvanth::testing
