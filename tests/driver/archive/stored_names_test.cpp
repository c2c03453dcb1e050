/*
 * Checks the rules for entry names from both ends with tables of cases. One test asks whether a
 * stored name may be extracted, the other what becomes of a given name before it is stored. They
 * meet in one rule: a name that gets the verdict Stored must also pass isSafeToExtract().
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/archive/stored_names.h"

namespace korvanth {
namespace {

TEST(StoredNames, ExtractionRefusesNamesThatLeaveTheFolder) {
  // A component is refused only if it is exactly "..", so "..x" and "..." pass. The explicit
  // length 5 keeps the zero byte inside the string.
  struct Case {
    std::string name;
    bool safe;
  } cases[] = {
      {"file", true},           {"dir/sub/file", true}, {"with\ttab", true},   {"./x", true},
      {"..x/y..", true},        {"a/.../b", true},      {"", false},          {"/etc/passwd", false},
      {"..", false},            {"../up", false},       {"a/../../up", false}, {"a/..", false},
      {"new\nline", false},     {std::string("nul\0x", 5), false},           {"esc\x1b", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isSafeToExtract(c.name), c.safe) << testing::PrintToString(c.name);
}

TEST(StoredNames, CompressionStripsLeadingSlashesAndDropsWhatCannotBeExtracted) {
  using Verdict = NameForStorage::Verdict;
  struct Case {
    std::string given;
    Verdict verdict;
    std::string stored;
    bool stripped;
  } cases[] = {
      {"plain", Verdict::Stored, "plain", false},
      {"/abs/file", Verdict::Stored, "abs/file", true},
      {"///abs", Verdict::Stored, "abs", true},
      {"tab\tname", Verdict::Stored, "tab\tname", false},
      {"/", Verdict::Empty, "", true},
      {"", Verdict::Empty, "", false},
      {"a/../b", Verdict::ParentComponent, "a/../b", false},
      {"/../etc", Verdict::ParentComponent, "../etc", true},
      {"cr\rname", Verdict::ControlByte, "cr\rname", false},
  };
  for (const Case& c : cases) {
    // Slashes are stripped before the verdict: "/" ends up empty with the flag set, and "/../etc"
    // is refused as "../etc".
    const NameForStorage n = nameForStorage(c.given);
    const std::string label = testing::PrintToString(c.given);
    EXPECT_EQ(n.verdict, c.verdict) << label;
    EXPECT_EQ(n.name, c.stored) << label;
    EXPECT_EQ(n.strippedSlashes, c.stripped) << label;
    // Whatever compression stores, extraction accepts.
    if (n.verdict == Verdict::Stored) {
      EXPECT_TRUE(isSafeToExtract(n.name)) << label;
    }
  }
}

}  // namespace
}  // namespace korvanth
