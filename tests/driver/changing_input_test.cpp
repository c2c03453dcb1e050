#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "driver/file_gathering.h"
#include "tests/driver/program_runner.h"
#include "tests/support/when_archive_appears.h"
#include "text/text_transform.h"

namespace korvanth::testing {
namespace {

namespace fs = std::filesystem;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The change is found by the checks' pass over every file before coding, or
// by the coding pass when it lands after that; which one depends on how fast
// the change follows the archive's appearance. The first names the file
// alone, the second ends the file's half-written line.
bool reportsChangeOfData(const std::string& output, const std::string& what) {
  return contains(output, "data: " + what + "\n") || contains(output, "data                             3 -> " + what + "\n");
}

// Changes a file once the archive's temporary file has appeared, when
// gathering is over: the lead file, listed before it, keeps the run busy
// while the change is made, in the checks' pass or in coding.
class ChangeAfterGathering {
 public:
  ChangeAfterGathering(const fs::path& folder, std::function<void()> change)
      : when_(folder, std::move(change), kPatienceMs) {}

  static constexpr std::size_t kLeadSize = 128 * 1024;

 private:
  static constexpr int kPatienceMs = 60000;

  WhenArchiveAppears when_;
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
  EXPECT_TRUE(reportsChangeOfData(r.output, "size changed to 6, no archive created"))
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
  EXPECT_TRUE(reportsChangeOfData(r.output, "cannot be read again, no archive created"))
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
