#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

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

// Changes a file while the program codes the lead file, listed before it:
// once the archive's temporary file has appeared, gathering is over, and
// the lead file's 128 KB keep the coder busy for far longer than the
// change takes. The folder is watched from before the program starts.
class ChangeAfterGathering {
 public:
  template <class Change>
  ChangeAfterGathering(const fs::path& folder, Change change) : watch_(inotify_init1(IN_CLOEXEC)) {
    if (watch_ < 0 || inotify_add_watch(watch_, folder.c_str(), IN_CREATE) < 0)
      throw std::runtime_error("inotify failed");
    thread_ = std::thread([this, change] {
      if (awaitTemporaryArchive()) change();
    });
  }
  ~ChangeAfterGathering() {
    thread_.join();
    close(watch_);
  }

  static constexpr std::size_t kLeadSize = 128 * 1024;

 private:
  static constexpr int kPatienceMs = 60000;

  bool awaitTemporaryArchive() {
    pollfd ready{watch_, POLLIN, 0};
    while (poll(&ready, 1, kPatienceMs) > 0) {
      alignas(inotify_event) char buffer[4096];
      const ssize_t n = read(watch_, buffer, sizeof buffer);
      for (ssize_t at = 0; at < n;) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && std::string(event->name).starts_with(".a.kv.")) return true;
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    return false;
  }

  int watch_;
  std::thread thread_;
};

class ChangingInputTest : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    // Both binary, so the lead keeps its place in front.
    writeBytes(path("lead"), binaryBytes(ChangeAfterGathering::kLeadSize, 1));
    writeBytes(path("data"), binaryBytes(3, 2));
  }
};

TEST_F(ChangingInputTest, FileThatChangedSizeBeforeItIsCodedFailsTheRun) {
  ProgramRun r;
  {
    ChangeAfterGathering change(folder_, [this] { writeBytes(path("data"), binaryBytes(6, 2)); });
    r = run({"a.kv", "lead", "data"});
  }
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.output, "data                             3 -> size changed to 6, no archive created\n"))
      << r.output;
  EXPECT_FALSE(fs::exists(path("a.kv")));
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);  // lead and data
}

TEST_F(ChangingInputTest, FileThatCannotBeReopenedFailsTheRun) {
  ProgramRun r;
  {
    ChangeAfterGathering change(folder_, [this] { fs::remove(path("data")); });
    r = run({"a.kv", "lead", "data"});
  }
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_TRUE(contains(r.output, "data                             3 -> cannot be read again, no archive created\n"))
      << r.output;
  EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 1);  // only the lead
}

TEST_F(ProgramTest, GatheringKeepsTheTotalWithinTheLimitWithoutReadingWhatDoesNotFit) {
  writeText(path("f60"), std::string(60, 'a'));
  writeText(path("f50"), std::string(50, 'b'));
  writeText(path("f101"), std::string(101, 'c'));
  writeText(path("f40"), std::string(40, 'd'));
  const std::vector<std::string> names = {path("f60"), path("f50"), path("f101"), path("f40")};
  ::testing::internal::CaptureStdout();
  const GatheredFiles gathered = gatherFiles(names, 100);
  const std::string said = ::testing::internal::GetCapturedStdout();
  const std::vector<PlannedFile>& list = gathered.files;
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(gathered.skipped, 2);
  EXPECT_EQ(list[0].size + list[1].size, 100);
  EXPECT_TRUE(contains(said, "File would pass the 2 GB limit of an archive, skipping: " + names[1])) << said;
  EXPECT_TRUE(contains(said, "File would pass the 2 GB limit of an archive, skipping: " + names[2])) << said;
}

}  // namespace
}  // namespace korvanth::testing
