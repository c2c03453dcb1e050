// The program's commands as a user types them: -l, -t, -x, -C, -q, --null,
// --help, --version and "-" for the archive, each with its good path and
// its errors, run on real files, through real pipes and on a terminal.
// Every case checks the exit code, what was said, and which files the run
// left behind, byte for byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "driver/command_line.h"
#include "tests/driver/program_runner.h"

namespace korvanth::testing {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Regular files below `folder`, relative to it, sorted; links are not
// followed and not listed.
Names regularFilesBelow(const fs::path& folder) {
  Names names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) {
    if (e.is_regular_file() && !e.is_symlink()) names.push_back(fs::relative(e.path(), folder));
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Everything below `folder`: files, folders and links.
Names entriesBelow(const fs::path& folder) {
  Names names;
  for (const auto& e : fs::recursive_directory_iterator(folder)) names.push_back(fs::relative(e.path(), folder));
  std::sort(names.begin(), names.end());
  return names;
}

// The runs that need no shared set-up.
class CommandRuns : public ProgramTest {};

constexpr int kAnyFailure = -2;  // any non-zero exit code

struct CommandCase {
  const char* label;
  Names arguments;
  int exitCode;
  Names said = {};                         // parts of standard output
  Names notSaid = {};
  std::optional<std::string> output = {};  // the whole of standard output
  // Files the run makes, each with the file whose bytes it must hold
  // (empty: only that it exists); nothing else may appear, not even a
  // folder without a file in it.
  std::vector<std::pair<std::string, std::string>> written = {};
  friend void PrintTo(const CommandCase& c, std::ostream* os) { *os << c.label; }
};

// An archive at level -1 of a text, a binary file and a file in a folder,
// a copy cut short, and a plain file in the way of -C.
class Commands : public ProgramTest, public ::testing::WithParamInterface<CommandCase> {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    writeText(path("t.txt"), dictionaryText(3000));
    writeBytes(path("b.bin"), binaryBytes(2000, 3));
    fs::create_directory(path("sub"));
    writeText(path("sub/c.txt"), dictionaryText(700));
    compress("a.kv", {"t.txt", "b.bin", "sub"}, {"-1"});
    const Bytes archive = readBytes(path("a.kv"));
    writeBytes(path("cut.kv"), Bytes(archive.begin(), archive.end() - 40));
    writeText(path("plain"), "in the way");
  }
};

TEST_P(Commands, ExitCodeMessagesAndFilesWritten) {
  const CommandCase& c = GetParam();
  const Names before = entriesBelow(folder_);
  const ProgramRun r = run(c.arguments);
  ASSERT_FALSE(r.crashed) << r.errors;
  if (c.exitCode == kAnyFailure) {
    EXPECT_NE(r.exitCode, 0) << r.output;
  } else {
    EXPECT_EQ(r.exitCode, c.exitCode) << r.output;
  }
  for (const std::string& part : c.said) EXPECT_TRUE(contains(r.output, part)) << part << "\n" << r.output;
  for (const std::string& part : c.notSaid) EXPECT_FALSE(contains(r.output, part)) << part << "\n" << r.output;
  if (c.output) {
    EXPECT_EQ(r.output, *c.output);
  }

  Names expected = before;
  for (const auto& [made, source] : c.written) {
    for (fs::path p = made; !p.empty(); p = p.parent_path()) expected.push_back(p);
    ASSERT_TRUE(fs::is_regular_file(path(made))) << made << "\n" << r.output;
    if (!source.empty()) {
      EXPECT_EQ(readBytes(path(made)), readBytes(path(source))) << made;
    }
  }
  std::sort(expected.begin(), expected.end());
  expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
  EXPECT_EQ(entriesBelow(folder_), expected) << r.output;
}

const std::string kBanner(korvanth::kBanner);

// -f2 writes format 2; listing, testing and extraction find the format in
// the archive and name it.
class Format2Program : public ProgramTest {};

TEST_F(Format2Program, ListTestAndExtractNameTheFormat) {
  writeText(path("t.txt"), dictionaryText(3000));
  writeBytes(path("b.bin"), binaryBytes(2000, 3));
  compress("a2.kv", {"t.txt", "b.bin"}, {"-1", "-f2"});
  const Bytes archive = readBytes(path("a2.kv"));
  EXPECT_EQ(std::string(archive.begin(), archive.begin() + 11), "KORVANTH2-1");

  const ProgramRun list = run({"-l", "a2.kv"});
  EXPECT_EQ(list.exitCode, 0);
  EXPECT_TRUE(contains(list.output, "      5000  2 files, format 2, level -1, with checks\n")) << list.output;
  const ProgramRun test = run({"-t", "a2.kv"});
  EXPECT_EQ(test.exitCode, 0) << test.output;
  EXPECT_TRUE(contains(test.output, "Testing archive a2.kv (format 2) ...\n")) << test.output;
  EXPECT_TRUE(contains(test.output, "2 files match their checks")) << test.output;
  const ProgramRun extracted = extractInto("a2.kv", "out");
  EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
  EXPECT_EQ(readBytes(path("out/t.txt")), readBytes(path("t.txt")));
  EXPECT_EQ(readBytes(path("out/b.bin")), readBytes(path("b.bin")));
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, Commands,
    ::testing::Values(
        // -l reads the header only: sizes, names and a total line; no banner.
        CommandCase{"List", {"-l", "a.kv"}, 0,
                    {"      3000  t.txt\n", "      2000  b.bin\n", "       700  sub/c.txt\n",
                     "      5700  3 files, format 1, level -1, with checks\n"},
                    {kBanner}},
        CommandCase{"ListLongForm", {"--list", "a.kv"}, 0, {"      5700  3 files, format 1, level -1, with checks\n"}},
        CommandCase{"ListNotAnArchive", {"-l", "plain"}, 1, {"Archive file plain not in Korvanth format\n"}},
        CommandCase{"Test", {"-t", "a.kv"}, 0, {" t.txt: ok\n", " b.bin: ok\n", "3 files match their checks"}},
        CommandCase{"TestCutArchive", {"-t", "cut.kv"}, kAnyFailure, {}, {"match their checks"}},
        // -x takes names and shell patterns; "*" reaches into folders.
        CommandCase{"ExtractByName", {"-x", "-C", "out", "a.kv", "b.bin"}, 0, {" b.bin: extracted\n"}, {"t.txt"},
                    {}, {{"out/b.bin", "b.bin"}}},
        CommandCase{"ExtractByPattern", {"-x", "-C", "out", "a.kv", "*.txt"}, 0, {}, {"b.bin"}, {},
                    {{"out/t.txt", "t.txt"}, {"out/sub/c.txt", "sub/c.txt"}}},
        // One name that matches nothing stops the run before anything is
        // written, and the folder of -C is not left behind.
        CommandCase{"ExtractNameNotInArchive", {"-x", "-C", "out", "a.kv", "b.bin", "nothere"}, 1,
                    {"nothere: not in archive a.kv\n"}, {"extracted"}},
        CommandCase{"ExtractWithoutNames", {"-x", "a.kv"}, 1,
                    {"Option -x needs the names of the entries to extract\n"}},
        CommandCase{"DirectoryMadeWhereMissing", {"-C", "out/x/y", "a.kv"}, 0, {}, {}, {},
                    {{"out/x/y/t.txt", "t.txt"}, {"out/x/y/b.bin", "b.bin"}, {"out/x/y/sub/c.txt", "sub/c.txt"}}},
        CommandCase{"DirectoryLongFormAttached", {"--directory=out", "a.kv"}, 0, {}, {}, {},
                    {{"out/t.txt", "t.txt"}, {"out/b.bin", "b.bin"}, {"out/sub/c.txt", "sub/c.txt"}}},
        CommandCase{"DirectoryForNotAnArchive", {"-C", "out/x", "plain"}, 1,
                    {"Archive file plain not in Korvanth format\n"}},
        CommandCase{"DirectoryIsAFile", {"-C", "plain", "a.kv"}, 1, {"Cannot extract into plain: not a folder\n"},
                    {"extracted"}},
        CommandCase{"DirectoryWithoutValue", {"-C"}, 1, {"Option -C (--directory) needs a directory name\n"}},
        CommandCase{"DirectoryEmptyValue", {"--directory=", "a.kv"}, 1,
                    {"Option -C (--directory) needs a directory name\n"}, {"extracted"}},
        CommandCase{"DirectoryWhilePacking", {"-C", "out", "n.kv", "t.txt"}, 1,
                    {"Option -C applies to extraction only\n"}},
        CommandCase{"DirectoryWithList", {"-C", "out", "-l", "a.kv"}, 1,
                    {"Options -C and -l cannot be used together\n"}},
        CommandCase{"Help", {"--help"}, 0, {"To compress: korvanth ", "  --version", "  korvanth -l src.kv\n"}},
        CommandCase{"HelpShort", {"-h"}, 0, {"To compress: korvanth ", "  --version"}},
        CommandCase{"Version", {"--version"}, 0, {korvanth::versionText()}, {kBanner}},
        // An unknown long option stops the run (a short one is only reported).
        CommandCase{"UnknownLongOption", {"--bogus", "n.kv", "t.txt"}, 1, {"Unknown option --bogus\n"}},
        CommandCase{"LongOptionWithValue", {"--list=x", "a.kv"}, 1, {"Option --list takes no value\n"}},
        // -q: a good run says nothing at all; errors are still said.
        CommandCase{"QuietPack", {"-q", "n.kv", "t.txt"}, 0, {}, {}, "", {{"n.kv", ""}}},
        CommandCase{"QuietPackWithMissingInput", {"-q", "n.kv", "t.txt", "missing"}, 1, {}, {},
                    "File not found, skipping: missing\n1 input skipped\n", {{"n.kv", ""}}},
        CommandCase{"QuietTest", {"-q", "-t", "a.kv"}, 0, {}, {}, ""},
        CommandCase{"QuietExtractNameNotInArchive", {"-q", "-x", "-C", "out", "a.kv", "nothere"}, 1, {}, {},
                    "nothere: not in archive a.kv\n"}),
    [](const auto& test) { return std::string(test.param.label); });

// A tree of nested folders with links and an empty folder, and a name that
// does not exist: the run says what it skipped and fails, yet the archive
// of the rest is written, and extracting it elsewhere gives every regular
// file back byte for byte. Links are not stored, and neither are folders
// as such: a folder comes back only when a file lies in it, so the empty
// one does not.
TEST_F(CommandRuns, FolderTreePacksRecursivelyAndExtractsWhole) {
  fs::create_directories(path("tree/a/deeper"));
  fs::create_directories(path("tree/empty"));
  fs::create_directories(path("tree/b"));
  writeText(path("tree/top.txt"), dictionaryText(1500));
  writeBytes(path("tree/a/one.bin"), binaryBytes(900, 5));
  writeText(path("tree/a/deeper/two.txt"), dictionaryText(400));
  writeText(path("tree/b/empty.txt"), "");
  fs::create_symlink("top.txt", path("tree/link.txt"));
  fs::create_symlink("a", path("tree/a-link"));

  const ProgramRun packed = run({"a.kv", "tree", "missing"});
  EXPECT_EQ(packed.exitCode, 1) << packed.output;
  EXPECT_TRUE(contains(packed.output, "tree/link.txt: symbolic link, skipping\n")) << packed.output;
  EXPECT_TRUE(contains(packed.output, "tree/a-link: symbolic link, skipping\n")) << packed.output;
  EXPECT_TRUE(contains(packed.output, "File not found, skipping: missing\n")) << packed.output;
  EXPECT_TRUE(contains(packed.output, "3 inputs skipped\n")) << packed.output;
  ASSERT_TRUE(fs::exists(path("a.kv")));

  const Names files{"tree/a/deeper/two.txt", "tree/a/one.bin", "tree/b/empty.txt", "tree/top.txt"};
  const ProgramRun extracted = run({"-C", "out", "a.kv"});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
  EXPECT_EQ(regularFilesBelow(path("out")), files);
  EXPECT_EQ(entriesBelow(path("out")),
            (Names{"tree", "tree/a", "tree/a/deeper", "tree/a/deeper/two.txt", "tree/a/one.bin", "tree/b",
                   "tree/b/empty.txt", "tree/top.txt"}));
  for (const std::string& name : files) EXPECT_EQ(readBytes(path("out/" + name)), readBytes(path(name))) << name;
}

// --null takes each name whole between NUL bytes: spaces anywhere stay part
// of it, and a newline does not split it. A stored name is one header line,
// so the name with a newline is refused by name (and counted), not read as
// two names that do not exist.
TEST_F(CommandRuns, NulSeparatedNamesFromStandardInputAreTakenWhole) {
  const Names kept{" lead", "trail ", "two  spaces", "with space.txt"};
  for (std::size_t i = 0; i < kept.size(); ++i) writeText(path(kept[i]), dictionaryText(200 + 50 * i));
  writeText(path("line\nbreak"), "x");
  writeText(path("line"), "not this one");
  std::string input;
  for (const std::string& name : kept) input += name + '\0';
  input += std::string("line\nbreak") + '\0' + '\0';  // an empty name between two NULs is no name

  const ProgramRun packed = run({"--null", "a.kv"}, input);
  EXPECT_EQ(packed.exitCode, 1) << packed.output;
  EXPECT_TRUE(contains(packed.output, "Name with control characters cannot be stored, skipping: line\nbreak\n"))
      << packed.output;
  EXPECT_TRUE(contains(packed.output, "1 input skipped\n")) << packed.output;
  EXPECT_FALSE(contains(packed.output, "File not found")) << packed.output;

  const ProgramRun extracted = run({"-C", "out", "a.kv"});
  EXPECT_EQ(extracted.exitCode, 0) << extracted.output;
  EXPECT_EQ(regularFilesBelow(path("out")), kept);
  for (const std::string& name : kept) EXPECT_EQ(readBytes(path("out/" + name)), readBytes(path(name))) << name;

  const ProgramRun withNames = run({"--null", "b.kv", "trail "}, input);
  EXPECT_EQ(withNames.exitCode, 1);
  EXPECT_TRUE(contains(withNames.output, "Option --null reads the file names from standard input")) << withNames.output;
  EXPECT_FALSE(fs::exists(path("b.kv")));
}

// "-" as the archive through real pipes: packing writes the archive alone
// to standard output (its console goes to standard error), and reading
// takes the archive from standard input.
struct PipeCase {
  const char* label;
  std::string producer;  // its standard error goes to "console"
  std::string consumer;  // its standard output and error go to "log"
  int consumerExit;      // kAnyFailure: any non-zero code
  std::string logged;    // part of the consumer's log
  bool extracted;        // out/ holds f1 and f2, identical
  bool archiveCopy;      // the log is the archive that packing into a file writes
  friend void PrintTo(const PipeCase& c, std::ostream* os) { *os << c.label; }
};

class ThroughPipes : public ProgramTest, public ::testing::WithParamInterface<PipeCase> {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    writeText(path("f1"), dictionaryText(2500));
    writeBytes(path("f2"), binaryBytes(1200, 11));
    compress("a.kv", {"f1", "f2"});
    const Bytes archive = readBytes(path("a.kv"));
    writeBytes(path("cut.kv"), Bytes(archive.begin(), archive.end() - 40));
  }
  std::string readText(const std::string& name) const {
    const Bytes bytes = readBytes(path(name));
    return std::string(bytes.begin(), bytes.end());
  }
};

TEST_P(ThroughPipes, ArchiveCrossesThePipeWhole) {
  const PipeCase& c = GetParam();
  const std::string script = "cd '" + folder_.string() + "' && K='" + programPath().string() + "' && { " +
                             c.producer + " 2>console; echo $? >rc1; } | " + c.consumer +
                             " >log 2>&1; echo $? >rc2";
  ASSERT_EQ(std::system(script.c_str()), 0) << script;
  const std::string log = readText("log");
  EXPECT_EQ(readText("rc1"), "0\n") << readText("console");
  if (c.consumerExit == kAnyFailure) {
    EXPECT_NE(readText("rc2"), "0\n") << log;
  } else {
    EXPECT_EQ(readText("rc2"), std::to_string(c.consumerExit) + "\n") << log;
  }
  EXPECT_TRUE(contains(log, c.logged)) << log;
  if (c.producer.starts_with("\"$K\"")) {
    // The packing run's console, on standard error.
    EXPECT_TRUE(contains(readText("console"), kBanner)) << readText("console");
    EXPECT_TRUE(contains(readText("console"), "f2 ")) << readText("console");
  }
  if (c.extracted) {
    EXPECT_EQ(regularFilesBelow(path("out")), (Names{"f1", "f2"}));
    for (const char* name : {"f1", "f2"}) EXPECT_EQ(readBytes(path("out") / name), readBytes(path(name))) << name;
  }
  if (c.archiveCopy) {
    EXPECT_EQ(readBytes(path("log")), readBytes(path("a.kv")));
  }
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, ThroughPipes,
    ::testing::Values(
        PipeCase{"PackThenExtract", "\"$K\" - f1 f2", "\"$K\" -C out -", 0, "Extracting archive Vantor -0 - ...\n",
                 true, false},
        PipeCase{"PackedBytesAreTheFileArchive", "\"$K\" - f1 f2", "cat", 0, "", false, true},
        PipeCase{"List", "cat a.kv", "\"$K\" -l -", 0, "      3700  2 files, format 1, level -0, with checks\n", false, false},
        PipeCase{"Test", "cat a.kv", "\"$K\" -t -", 0, "2 files match their checks", false, false},
        PipeCase{"TestCutArchive", "cat cut.kv", "\"$K\" -t -", kAnyFailure, "", false, false},
        PipeCase{"ExtractSelected", "cat a.kv", "\"$K\" -x -C out - f2", 0, " f2: extracted\n", false, false}),
    [](const auto& test) { return std::string(test.param.label); });

// Standard output a terminal: the archive's bytes are not written there.
TEST_F(CommandRuns, PackingToATerminalIsRefused) {
  writeText(path("f1"), dictionaryText(500));
  const int master = posix_openpt(O_RDWR | O_NOCTTY);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) GTEST_SKIP() << "no pseudo-terminal";
  const int slave = open(ptsname(master), O_RDWR | O_NOCTTY);
  ASSERT_GE(slave, 0);
  const std::string program = programPath().string();
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    dup2(slave, STDOUT_FILENO);
    dup2(slave, STDERR_FILENO);
    if (chdir(folder_.c_str()) != 0) _exit(126);
    execl(program.c_str(), program.c_str(), "-", "f1", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(slave);
  std::string shown;
  for (;;) {
    pollfd fd{master, POLLIN, 0};
    if (poll(&fd, 1, 60000) <= 0) break;
    char buffer[4096];
    const ssize_t got = read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the program has closed its side
    shown.append(buffer, static_cast<std::size_t>(got));
  }
  close(master);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1) << shown;
  EXPECT_TRUE(contains(shown, "Refusing to write an archive to a terminal")) << shown;
  EXPECT_FALSE(contains(shown, "Korvanth -0")) << shown;  // the archive's first line
  EXPECT_EQ(regularFilesBelow(folder_), Names{"f1"});
}

}  // namespace
}  // namespace korvanth::testing
