// What the program prints in a terminal and in a log: the progress only
// where someone watches it, the models' lines apart from the percentage,
// and in a log one line per file with nothing drawn in place.

#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <regex>
#include <sstream>

#include "driver/console.h"
#include "tests/driver/program_runner.h"

namespace korvanth::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kMedia = fs::path(KORVANTH_SOURCE_DIR) / "tests/golden/media";

struct TerminalRun {
  int exitCode = -1;
  std::string output;  // as written, but for the terminal's "\r" before each "\n"
};

// Runs the program with a pseudo-terminal as its standard output, as a user
// at a terminal does.
TerminalRun runUnderTerminal(const fs::path& folder, const std::vector<std::string>& arguments) {
  std::string program = programPath().string();
  std::vector<std::string> strings = arguments;
  std::vector<char*> argv{program.data()};
  for (std::string& a : strings) argv.push_back(a.data());
  argv.push_back(nullptr);
  winsize size{};
  size.ws_row = 40;
  size.ws_col = 200;
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, &size);
  if (child < 0) throw std::runtime_error("forkpty failed");
  if (child == 0) {
    if (chdir(folder.c_str()) != 0) _exit(126);
    alarm(120);
    execv(program.c_str(), argv.data());
    _exit(127);
  }
  std::string raw;
  for (;;) {
    char buffer[4096];
    const ssize_t got = read(terminal, buffer, sizeof buffer);
    if (got > 0) {
      raw.append(buffer, static_cast<std::size_t>(got));
    } else if (got < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the program has ended and closed its side
    }
  }
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  TerminalRun run;
  if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
  for (char c : raw) {
    if (c != '\r') run.output += c;
  }
  return run;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

int countMatching(const std::vector<std::string>& lines, const std::string& pattern) {
  const std::regex re(pattern);
  int n = 0;
  for (const std::string& line : lines) n += std::regex_match(line, re) ? 1 : 0;
  return n;
}

class ConsoleOutput : public ProgramTest {
 protected:
  void SetUp() override {
    ProgramTest::SetUp();
    fs::copy_file(kMedia / "rose.bmp", path("rose.bmp"));
    fs::copy_file(kMedia / "baseline_420_restart.jpg", path("photo.jpg"));
    writeText(path("notes.txt"), dictionaryText(20000));
    fs::create_directory(path("out"));
  }
  const std::vector<std::string> files_{"notes.txt", "rose.bmp", "photo.jpg"};
};

TEST_F(ConsoleOutput, TerminalShowsProgressAndPutsModelLinesOnTheirOwn) {
  std::vector<std::string> packing{"a.kv"};
  packing.insert(packing.end(), files_.begin(), files_.end());
  const TerminalRun packed = runUnderTerminal(folder_, packing);
  ASSERT_EQ(packed.exitCode, 0) << packed.output;
  const TerminalRun extracted = runUnderTerminal(path("out"), {"../a.kv"});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.output;

  for (const TerminalRun* run : {&packed, &extracted}) {
    SCOPED_TRACE(run->output);
    EXPECT_NE(run->output.find("\b\b\b\b\b\b   50%"), std::string::npos);
    // The models' lines begin a line; the percentage never runs into them.
    EXPECT_NE(run->output.find("\nBMP 70x46 "), std::string::npos);
    EXPECT_NE(run->output.find("\nJPEG 96x72 "), std::string::npos);
    EXPECT_EQ(run->output.find("%BMP"), std::string::npos);
    EXPECT_EQ(run->output.find("%JPEG"), std::string::npos);
  }
  // Erased cleanly: what is left on the screen is the files' lines.
  const std::vector<std::string> packedLines = linesOf(renderConsole(packed.output));
  EXPECT_EQ(countMatching(packedLines, R"(notes\.txt +20000 -> \d+(\+\d+)?)"), 1);
  EXPECT_EQ(countMatching(packedLines, R"(rose\.bmp +9806 ->)"), 1);
  EXPECT_EQ(countMatching(packedLines, R"(BMP 70x46 \d+)"), 1);
  EXPECT_EQ(countMatching(packedLines, R"(JPEG 96x72 \d+)"), 1);
  const std::vector<std::string> extractedLines = linesOf(renderConsole(extracted.output));
  EXPECT_EQ(countMatching(extractedLines, R"( +20000 notes\.txt: extracted)"), 1);
  EXPECT_EQ(countMatching(extractedLines, R"(BMP 70x46 extracted)"), 1);
  EXPECT_EQ(readBytes(path("out/rose.bmp")), readBytes(path("rose.bmp")));
}

TEST_F(ConsoleOutput, LogHoldsOneLinePerFileAndNothingDrawnInPlace) {
  std::vector<std::string> packing{"a.kv"};
  packing.insert(packing.end(), files_.begin(), files_.end());
  const ProgramRun packed = run(packing);
  ASSERT_EQ(packed.exitCode, 0) << packed.output;
  const ProgramRun extracted = runIn(path("out"), {"../a.kv"});
  ASSERT_EQ(extracted.exitCode, 0) << extracted.output;

  for (const ProgramRun* log : {&packed, &extracted}) {
    SCOPED_TRACE(log->rawOutput);
    EXPECT_EQ(log->rawOutput.find('\b'), std::string::npos);
    // What a terminal would make of it is just what it says.
    EXPECT_EQ(log->rawOutput, log->output);
  }
  const std::vector<std::string> packedLines = linesOf(packed.rawOutput);
  EXPECT_EQ(countMatching(packedLines, R"(.* -> .*)"), 3);
  EXPECT_EQ(countMatching(packedLines, R"(notes\.txt +20000 -> \d+(\+\d+)?)"), 1);
  EXPECT_EQ(countMatching(packedLines, R"(rose\.bmp +9806 -> BMP 70x46 \d+)"), 1);
  EXPECT_EQ(countMatching(packedLines, R"(photo\.jpg +2670 -> JPEG 96x72 \d+)"), 1);
  const std::vector<std::string> extractedLines = linesOf(extracted.rawOutput);
  EXPECT_EQ(countMatching(extractedLines, R"(.*: .*extracted)"), 3);
  EXPECT_EQ(countMatching(extractedLines, R"( +20000 notes\.txt: extracted)"), 1);
  EXPECT_EQ(countMatching(extractedLines, R"( +9806 rose\.bmp: BMP 70x46 extracted)"), 1);
  EXPECT_EQ(countMatching(extractedLines, R"( +2670 photo\.jpg: JPEG 96x72 extracted)"), 1);
}

// ---------------------------------------------------- the console itself --

// What a Console wrote to its file.
class Captured {
 public:
  Captured() : file_(std::tmpfile()) {}
  ~Captured() { std::fclose(file_); }
  std::FILE* file() const { return file_; }
  std::string text() const {
    std::fflush(file_);
    std::rewind(file_);
    std::string text;
    for (int c; (c = std::fgetc(file_)) != EOF;) text += static_cast<char>(c);
    return text;
  }

 private:
  std::FILE* file_;
};

Event eventOf(Event::Kind kind, double percent = 0, std::string_view text = {}) {
  Event event;
  event.kind = kind;
  event.percent = percent;
  event.text = text;
  return event;
}

// A file's line with its progress, a model's line in the middle of it, and
// a failure while the next file's progress is drawn.
void playRun(Console& console) {
  console.line("banner\n");
  console.event(eventOf(Event::Kind::Text, 0, "- loaded dictionary\n"));
  console.line("%-10s %6d -> ", "a.jpg", 2670);
  console.event(eventOf(Event::Kind::ProgressBegin));
  console.event(eventOf(Event::Kind::Progress, 20));
  console.event(eventOf(Event::Kind::Text, 0, "JPEG 96x72 "));
  console.event(eventOf(Event::Kind::Progress, 70));
  console.event(eventOf(Event::Kind::ProgressEnd));
  console.line("%d\n", 2140);
  console.line("%-10s %6d -> ", "b.txt", 37);
  console.event(eventOf(Event::Kind::ProgressBegin));
  console.event(eventOf(Event::Kind::Progress, 40));
  console.error("cannot be read again, no archive created\n");
  console.line("Time 0.20 sec\n");
}

TEST(ConsoleModes, EachModeShowsWhatItsReaderNeeds) {
  struct Case {
    const char* name;
    bool terminal;
    bool quiet;
    std::string rendered;  // what stays on the screen, or the log
    bool drawsInPlace;
  };
  const Case cases[] = {
      {"terminal", true, false,
       "banner\n- loaded dictionary\na.jpg        2670 ->\nJPEG 96x72 2140\n"
       "b.txt          37 -> cannot be read again, no archive created\nTime 0.20 sec\n",
       true},
      {"log", false, false,
       "banner\n- loaded dictionary\na.jpg        2670 -> JPEG 96x72 2140\n"
       "b.txt          37 -> cannot be read again, no archive created\nTime 0.20 sec\n",
       false},
      // Only the error, with the start of the line that says which file.
      {"quiet terminal", true, true, "b.txt          37 -> cannot be read again, no archive created\n", false},
      {"quiet log", false, true, "b.txt          37 -> cannot be read again, no archive created\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Captured out;
    {
      Console console(c.terminal, c.quiet, out.file());
      playRun(console);
    }
    const std::string raw = out.text();
    EXPECT_EQ(renderConsole(raw), c.rendered) << raw;
    EXPECT_EQ(raw.find('\b') != std::string::npos, c.drawsInPlace) << raw;
    if (c.drawsInPlace) {
      EXPECT_NE(raw.find("\b\b\b\b\b\b   70%"), std::string::npos) << raw;
    } else {
      EXPECT_EQ(raw, c.rendered);
    }
  }
}

}  // namespace
}  // namespace korvanth::testing
