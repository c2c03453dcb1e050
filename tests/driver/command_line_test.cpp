/*
 * Feeds argument lists to parseCommandLine and checks the CommandLine it fills in along with the
 * text it prints. Two kinds of complaint are kept apart: an unknown short option is printed to the
 * console and reading goes on, while a command error is stored in the line's error field and
 * nothing is printed. The parse helper captures the printed side, and describe flattens the result
 * into one string so that a table row can state a whole outcome. The last test covers the fixed
 * texts: usage, help, version and program name.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/command_line.h"

namespace korvanth {
namespace {

// Parses `arguments` and returns what was printed.
std::string parse(const std::vector<std::string>& arguments, CommandLine& line) {
  // Zero-filled, and the stream is given one byte less than the array, so the last byte stays zero
  // and the buffer is a terminated string even when the output fills it. At most 511 characters
  // are kept.
  char buffer[512] = {};
  std::FILE* console = fmemopen(buffer, sizeof buffer - 1, "w");
  line = parseCommandLine(arguments, console);
  // Closing flushes the stream into the buffer, so it has to come before the buffer is read.
  std::fclose(console);
  return buffer;
}

// Each row goes from options to the complete set of values. A level takes one digit, so "-45" is
// level 4, and only a lowercase e sets the flag, while the letters w, i, j and f work in either
// case. Numbers are clamped rather than refused: -w99 becomes 32, -w-3 becomes 0, and "-J" without
// digits counts as 0.
TEST(CommandLine, OptionsSetLevelFlagAndClampedValues) {
  struct Case {
    std::vector<std::string> options;
    // A -1 means the option was not given, which differs from a given 0. Rows that leave out the
    // last value expect the default format.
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
      {{"-f2", "-4"}, {4, false, -1, -1, -1, 2}},
      {{"-4", "-F2", "-f1"}, {4, false, -1, -1, -1, 1}},  // the last format wins
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = c.options;
    // Without an archive name the action would be Usage, so every row gets one.
    arguments.push_back("a.kv");
    CommandLine line;
    // Clamping is silent: even -w99 prints nothing.
    EXPECT_EQ(parse(arguments, line), "");
    const std::string label = testing::PrintToString(c.options);
    EXPECT_EQ(line.options.level, c.expected.level) << label;
    EXPECT_EQ(line.options.executableFlag, c.expected.executableFlag) << label;
    EXPECT_EQ(line.options.optionW, c.expected.optionW) << label;
    EXPECT_EQ(line.options.optionI, c.expected.optionI) << label;
    EXPECT_EQ(line.options.optionJ, c.expected.optionJ) << label;
    EXPECT_EQ(line.options.format, c.expected.format) << label;
  }
}

// Ignoring an option does not end the reading: the -3 after seven bad options still sets the
// level, and the archive and file names are still found.
TEST(CommandLine, UnknownOptionsAreReportedAndSkipped) {
  CommandLine line;
  // A cluster goes to the command options only when every letter is one;
  // "-lz" holds an unknown letter, so it is ignored as a whole.
  EXPECT_EQ(parse({"-z", "-Z9", "-lz", "-e", "-f3", "-f", "-f22", "-3", "a.kv", "f"}, line),
            "Option -z ignored\nOption -Z9 ignored\nOption -lz ignored\nOption -e ignored\n"
            "Option -f3 ignored\nOption -f ignored\nOption -f22 ignored\n");
  EXPECT_EQ(line.options.level, 3);
  // All three bad format options leave the default alone. "-f22" is refused as a whole, not read
  // as 2 with a stray digit.
  EXPECT_EQ(line.options.format, 1);
  EXPECT_EQ(line.action, CommandLine::Action::CompressOrExtract);
  EXPECT_EQ(line.archiveName, "a.kv");
  EXPECT_EQ(line.fileNames, (std::vector<std::string>{"f"}));
}

// Once the archive name is seen, option reading is over: "-4" does not replace level 1, "-x" does
// not change the action, and "--help" is just another file name.
TEST(CommandLine, ArchiveIsTheFirstNonOptionAndEverythingAfterIsAName) {
  CommandLine line;
  parse({"-1", "a.kv", "-4", "b", "-x", "--help"}, line);
  EXPECT_EQ(line.action, CommandLine::Action::CompressOrExtract);
  EXPECT_EQ(line.options.level, 1);
  EXPECT_EQ(line.fileNames, (std::vector<std::string>{"-4", "b", "-x", "--help"}));
}

TEST(CommandLine, SlashStartsAPathNotAnOption) {
  CommandLine line;
  EXPECT_EQ(parse({"/home/me/a.kv", "/tmp/file"}, line), "");
  EXPECT_EQ(line.archiveName, "/home/me/a.kv");
  EXPECT_EQ(line.fileNames, (std::vector<std::string>{"/tmp/file"}));
  EXPECT_FALSE(isOptionArgument("/4"));
  EXPECT_TRUE(isOptionArgument("-4"));
  EXPECT_FALSE(isOptionArgument(""));
  EXPECT_FALSE(isOptionArgument("-"));  // the standard streams as the archive
}

// The fields a case sets, in one line: "List a.kv files=[] patterns=[] -C= q n | error".
std::string describe(const CommandLine& line) {
  // Indexed by the numeric value of the action, so the order must match the enumerators of
  // CommandLine::Action; a change there needs the same change here.
  static constexpr const char* kActions[] = {"Usage", "Help",  "Version",        "CompressOrExtract",
                                             "List",  "Test",  "ExtractSelected"};
  std::string text = kActions[static_cast<int>(line.action)];
  // Appends only when the field is set, so an absent label in an expected string asserts that the
  // field is empty or false. The views may point into temporaries, such as the result of list,
  // because those live until the call ends.
  auto add = [&text](bool given, std::string_view label, std::string_view value) {
    if (given) text.append(label).append(value);
  };
  auto list = [](const std::vector<std::string>& names) {
    std::string joined;
    for (const std::string& name : names) joined.append(joined.empty() ? "" : ",").append(name);
    return "[" + joined + "]";
  };
  add(!line.archiveName.empty(), " ", line.archiveName);
  add(!line.fileNames.empty(), " files=", list(line.fileNames));
  add(!line.entryPatterns.empty(), " patterns=", list(line.entryPatterns));
  add(!line.directory.empty(), " -C=", line.directory);
  add(line.quiet, " q", "");
  add(line.nullNames, " n", "");
  // The error text brings its own newline, which is why expected strings with an error end in one.
  add(!line.error.empty(), " | ", line.error);
  return text;
}

// Expected strings follow the field order of describe, not that of the arguments: -q before -C
// still gives "Usage -C=out q". An error met among the options leaves the action at Usage and the
// archive unread, as with "-l -t a.kv"; one found after the archive, as with "-x a.kv", keeps
// both.
TEST(CommandLine, CommandOptionsAndTheirErrors) {
  struct Case {
    std::vector<std::string> arguments;
    std::string expected;
  } cases[] = {
      {{"-l", "a.kv"}, "List a.kv"},
      {{"--list", "-l", "a.kv"}, "List a.kv"},  // the same command twice is no conflict
      {{"-t", "-4", "a.kv"}, "Test a.kv"},
      {{"--test", "-"}, "Test -"},
      {{"-x", "a.kv", "f", "*.txt", "-4"}, "ExtractSelected a.kv patterns=[f,*.txt,-4]"},
      {{"-qx", "a.kv", "f"}, "ExtractSelected a.kv patterns=[f] q"},
      {{"-xC", "out", "a.kv", "f"}, "ExtractSelected a.kv patterns=[f] -C=out"},
      {{"-C", "out", "a.kv"}, "CompressOrExtract a.kv -C=out"},
      {{"-Cout", "a.kv"}, "CompressOrExtract a.kv -C=out"},
      {{"--directory=out", "a.kv"}, "CompressOrExtract a.kv -C=out"},
      {{"--dir", "-4", "a.kv"}, "CompressOrExtract a.kv -C=-4"},  // a value is taken as it is
      {{"--quiet", "--null", "a.kv"}, "CompressOrExtract a.kv q n"},
      {{"-", "f"}, "CompressOrExtract - files=[f]"},
      {{"--", "-odd.kv", "f"}, "CompressOrExtract -odd.kv files=[f]"},
      {{"-q", "-C", "out"}, "Usage -C=out q"},
      // The first of --help, --version and an error ends the reading; a scan
      // stopped inside "-hq" must not leak into the next line.
      {{"-hq"}, "Help"},
      {{"-ql", "a.kv"}, "List a.kv q"},
      {{"--help", "--frobnicate"}, "Help"},
      {{"--version", "a.kv", "f"}, "Version"},
      {{"--frobnicate", "--help"}, "Usage | Unknown option --frobnicate\n"},
      {{"--frobnicate=3", "a.kv"}, "Usage | Unknown option --frobnicate=3\n"},
      {{"--list=3", "a.kv"}, "Usage | Option --list takes no value\n"},
      {{"-C"}, "Usage | Option -C (--directory) needs a directory name\n"},
      {{"--directory"}, "Usage | Option -C (--directory) needs a directory name\n"},
      {{"--directory=", "a.kv"}, "Usage | Option -C (--directory) needs a directory name\n"},
      {{"-l"}, "Usage | Option -l needs an archive name\n"},
      {{"-t", "-q"}, "Usage q | Option -t needs an archive name\n"},
      {{"-x"}, "Usage | Option -x needs an archive name\n"},
      {{"-x", "a.kv"}, "ExtractSelected a.kv | Option -x needs the names of the entries to extract\n"},
      {{"-l", "a.kv", "f"}, "List a.kv | Option -l takes only an archive name\n"},
      {{"-l", "-t", "a.kv"}, "Usage | Options -l and -t cannot be used together\n"},
      {{"-x", "--list", "a.kv"}, "Usage | Options -x and -l cannot be used together\n"},
      {{"-C", "out", "-l", "a.kv"}, "Usage -C=out | Options -C and -l cannot be used together\n"},
      {{"--null", "-t", "a.kv"}, "Usage n | Options --null and -t cannot be used together\n"},
      {{"--null", "a.kv", "f"},
       "CompressOrExtract a.kv files=[f] n | Option --null reads the file names from standard input; none may "
       "follow the archive\n"},
  };
  for (const Case& c : cases) {
    // A fresh line for each row, so no field can carry over from the row before.
    CommandLine line;
    // Holds for the failing rows too, since their message is in the error field and not on the
    // console.
    EXPECT_EQ(parse(c.arguments, line), "") << testing::PrintToString(c.arguments);
    EXPECT_EQ(describe(line), c.expected) << testing::PrintToString(c.arguments);
  }
}

// Mixes both kinds of option in one list to show that neither disturbs the other: -w99 is still
// clamped to 32 with --null right after it.
TEST(CommandLine, CommandOptionsLeaveTheLevelOptionsAlone) {
  CommandLine line;
  parse({"-4e", "-q", "-w99", "--null", "-J5", "a.kv"}, line);
  EXPECT_EQ(line.options.level, 4);
  EXPECT_TRUE(line.options.executableFlag);
  EXPECT_EQ(line.options.optionW, 32);
  EXPECT_EQ(line.options.optionJ, 5);
  EXPECT_EQ(describe(line), "CompressOrExtract a.kv q n");
  EXPECT_TRUE(parseCommandLine({"-"}, stdout).archiveIsStandardStream());
}

TEST(CommandLine, UsageHelpAndVersionTexts) {
  const std::string usage = usageText("kv");
  EXPECT_TRUE(usage.starts_with("Korvanth (Vantor+preprocessing) v1.19 file compressor/archiver\n\n")) << usage;
  for (const char* line : {
           "To compress: kv [-option] archive files...  (archive will be created)\n",
           "Or: find dir -type f | kv archive  (file names read from input)\n",
           "To extract: kv archive  (into the current folder; -C DIR elsewhere)\n",
           "To view contents: kv -l archive\n",
           "Options are -0 to -4 (use 50, 80, 139, 259, 497 MB memory), default -0\n",
           "Use \"-Me\" (e.g., -4e) if you think x86 code can be present in your data.\n",
       }) {
    EXPECT_NE(usage.find(line), std::string::npos) << line;
  }
  // These two phrases must stay out of the usage text.
  EXPECT_EQ(usage.find("Vantor archive"), std::string::npos);
  EXPECT_EQ(usage.find("can't"), std::string::npos);

  const std::string help = helpText("kv");
  // Help begins with the entire usage text, so a change to the usage shows up in both.
  EXPECT_TRUE(help.starts_with(usage));
  for (const char* option : {"--list", "--test", "--extract", "--directory=DIR", "--quiet", "--null", "--help",
                             "--version", "kv -x "}) {
    EXPECT_NE(help.find(option), std::string::npos) << option;
  }

  EXPECT_EQ(versionText(), "korvanth 1.19\n");
  const std::string_view banner = kBanner;
  // Skips the " v" and compares one character more than the version number, including the space
  // after it. For 1.19 that is five characters, so a banner with 1.195 would not pass.
  EXPECT_EQ(banner.substr(banner.find(" v") + 2, kVersionNumber.size() + 1), std::string(kVersionNumber) + " ");
  EXPECT_EQ(programNameFrom("/usr/local/bin/korvanth"), "korvanth");
  EXPECT_EQ(programNameFrom("kv"), "kv");
  // An empty program path falls back to the default name.
  EXPECT_EQ(programNameFrom(""), "korvanth");
}

}  // namespace
}  // namespace korvanth
