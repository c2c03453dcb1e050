#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/command_line.h"

namespace korvanth {
namespace {

// Parses `arguments` and returns what was printed.
std::string parse(const std::vector<std::string>& arguments, CommandLine& line) {
  char buffer[512] = {};
  std::FILE* console = fmemopen(buffer, sizeof buffer - 1, "w");
  line = parseCommandLine(arguments, console);
  std::fclose(console);
  return buffer;
}

TEST(CommandLine, OptionsSetLevelFlagAndClampedValues) {
  struct Case {
    std::vector<std::string> options;
    ArchiveOptions expected;
  } cases[] = {
      {{}, {0, false, -1, -1, -1}},
      {{"-4e"}, {4, true, -1, -1, -1}},
      {{"-4E"}, {4, false, -1, -1, -1}},
      {{"-45"}, {4, false, -1, -1, -1}},
      {{"-9e", "-2"}, {2, true, -1, -1, -1}},  // a later level keeps the flag
      {{"-w99", "-i11", "-j21"}, {0, false, 32, 10, 20}},
      {{"-w-3", "-I5", "-J"}, {0, false, 0, 5, 0}},
      {{"-w12", "-W7"}, {0, false, 7, -1, -1}},  // the last value wins
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.options;
    arguments.push_back("a.kv");
    CommandLine line;
    EXPECT_EQ(parse(arguments, line), "");
    const std::string label = testing::PrintToString(c.options);
    EXPECT_EQ(line.options.level, c.expected.level) << label;
    EXPECT_EQ(line.options.executableFlag, c.expected.executableFlag) << label;
    EXPECT_EQ(line.options.optionW, c.expected.optionW) << label;
    EXPECT_EQ(line.options.optionI, c.expected.optionI) << label;
    EXPECT_EQ(line.options.optionJ, c.expected.optionJ) << label;
  }
}

TEST(CommandLine, UnknownOptionsAreReportedAndSkipped) {
  CommandLine line;
  EXPECT_EQ(parse({"-x", "-", "-3", "a.kv", "f"}, line), "Option -x ignored\nOption - ignored\n");
  EXPECT_EQ(line.options.level, 3);
  EXPECT_EQ(line.archiveName, "a.kv");
}

TEST(CommandLine, ArchiveIsTheFirstNonOptionAndEverythingAfterIsAName) {
  CommandLine line;
  parse({"-1", "a.kv", "-4", "b", "-x"}, line);
  ASSERT_TRUE(line.hasArchive);
  EXPECT_EQ(line.options.level, 1);
  EXPECT_EQ(line.fileNames, (std::vector<std::string>{"-4", "b", "-x"}));
}

TEST(CommandLine, SlashStartsAPathNotAnOption) {
  CommandLine line;
  EXPECT_EQ(parse({"/home/me/a.kv", "/tmp/file"}, line), "");
  EXPECT_EQ(line.archiveName, "/home/me/a.kv");
  EXPECT_EQ(line.fileNames, (std::vector<std::string>{"/tmp/file"}));
  EXPECT_FALSE(isOptionArgument("/4"));
  EXPECT_TRUE(isOptionArgument("-4"));
  EXPECT_FALSE(isOptionArgument(""));
}

TEST(CommandLine, OptionsAloneGiveNoArchive) {
  CommandLine line;
  parse({"-4", "-w3"}, line);
  EXPECT_FALSE(line.hasArchive);
}

}  // namespace
}  // namespace korvanth
