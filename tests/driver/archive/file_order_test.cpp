#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "driver/archive/file_order.h"

namespace korvanth {
namespace {

// The names f1, f2, ... of files with these (flags, size) pairs, in coding order.
std::vector<std::string> orderOf(const std::vector<std::pair<int, std::int64_t>>& files) {
  std::vector<PlannedFile> list;
  for (std::size_t i = 0; i < files.size(); ++i) {
    std::string name = "f";
    name += std::to_string(i + 1);
    insertInCodingOrder(list, {name, name, files[i].second, files[i].first});
  }
  std::vector<std::string> names;
  for (const PlannedFile& f : list) names.push_back(f.name);
  return names;
}

TEST(FileOrder, HighestFlagsFirstAndEqualValuesInNameOrder) {
  using Names = std::vector<std::string>;
  // Values detection returns: 0x3AC and 0x3EC text with all features (the
  // second with the newline toggle), 0x32C text without line breaks, 0x18C
  // and 0x10C files without dictionary words, 0x0C binary.
  EXPECT_EQ(orderOf({{0x3AC, 10}, {0x18C, 10}, {0x3AC, 10}}), (Names{"f1", "f3", "f2"}));
  EXPECT_EQ(orderOf({{0x0C, 1}, {0x32C, 1}, {0x10C, 1}, {0x3EC, 1}, {0x0C, 1}}),
            (Names{"f4", "f2", "f3", "f1", "f5"}));
  EXPECT_EQ(orderOf({{0x8C, 1}, {0x8C, 1}, {0x8C, 1}}), (Names{"f1", "f2", "f3"}));
}

TEST(FileOrder, TheSpecialSizeGoesToTheFrontOfTheFilesSoFar) {
  using Names = std::vector<std::string>;
  EXPECT_EQ(orderOf({{0x3AC, 1}, {0x3AC, 1}, {0x0C, kFrontFileSize}}), (Names{"f3", "f1", "f2"}));
  // Files found later are still ordered by value against it.
  EXPECT_EQ(orderOf({{0x0C, kFrontFileSize}, {0x3AC, 1}, {0x0C, 1}}), (Names{"f2", "f1", "f3"}));
  EXPECT_EQ(orderOf({{0x3AC, 1}, {0x0C, kFrontFileSize + 1}}), (Names{"f1", "f2"}));
}

}  // namespace
}  // namespace korvanth
