/*
 * Checks reading a file on disk by position against a size fixed beforehand. The first two tests
 * write a file in a scratch folder, open it with an expected size and compare what the reader
 * delivers with that size, also when the file grows or shrinks after opening. The last covers
 * paths that are no regular file.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "driver/input_file.h"
#include "text/file_content.h"

namespace korvanth {
namespace {

namespace fs = std::filesystem;

class DiskInputTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("korvanth-disk-input-" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    path_ = (folder_ / "data").string();
  }
  void TearDown() override { fs::remove_all(folder_); }

  void write(const std::string& text, std::ios::openmode mode = std::ios::trunc) {
    // The unnamed stream closes at the end of the statement, so the bytes are in the file on
    // return.
    std::ofstream(path_, std::ios::binary | mode) << text;
  }
  static std::string readAll(FileContent& content) {
    ContentReader reader(content);
    std::string text;
    for (int c; (c = reader.next()) >= 0;) text.push_back(static_cast<char>(c));
    return text;
  }

  fs::path folder_;
  std::string path_;
};

TEST_F(DiskInputTest, ReadsByPositionAndSeesTheEndOfTheGatheredSize) {
  const std::string text(200000, 'x');  // more than one reader buffer
  write(text);
  DiskInput input(path_, static_cast<std::int64_t>(text.size()));
  ASSERT_TRUE(input.opened());
  EXPECT_TRUE(input.regular());
  EXPECT_EQ(readAll(input), text);
  EXPECT_TRUE(input.endsAtSize());

  std::uint8_t tail[4] = {};
  // The read starts at 199998, so only 2 of the 4 bytes asked for exist.
  EXPECT_EQ(input.readAt(static_cast<std::int64_t>(text.size()) - 2, tail), 2u);
}

// A file that changes while it is coded: the stream would no longer match
// the size in the header, so the driver must be able to tell.
TEST_F(DiskInputTest, GrowingAndShrinkingAfterTheSizeWasTakenAreSeen) {
  write("abcdef");
  {
    DiskInput input(path_, 6);
    write("gh", std::ios::app);
    EXPECT_EQ(readAll(input), "abcdef");
    EXPECT_FALSE(input.endsAtSize());
    EXPECT_EQ(input.sizeNow(), 8);
    EXPECT_FALSE(input.readFailed());
  }
  {
    DiskInput input(path_, 8);
    fs::resize_file(path_, 3);
    // Only 3 of the 8 expected bytes are left, which counts as a change, not as a read failure.
    EXPECT_THROW(readAll(input), InputChanged);
    EXPECT_EQ(input.sizeNow(), 3);
    EXPECT_FALSE(input.readFailed());
  }
}

TEST_F(DiskInputTest, FoldersAndMissingFilesAreNotReadByPosition) {
  EXPECT_FALSE(DiskInput((folder_ / "missing").string(), 1).opened());
  DiskInput folder(folder_.string(), 1);
  // Opening a folder may succeed, so it is enough that one of the two is false.
  EXPECT_FALSE(folder.opened() && folder.regular());
}

}  // namespace
}  // namespace korvanth
