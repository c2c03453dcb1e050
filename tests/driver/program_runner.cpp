/*
 * Runs the program under test in a child process and provides the fixture and file helpers around
 * it. The fixture's run, runIn, compress and extractInto all end in runProgram, which forks; the
 * child applies the folder and limits of the ProgramCall and executes the program, while the
 * parent feeds its input, drains both output pipes and collects the exit status. Console output is
 * also rendered as a terminal would show it. Runs share one copy of the program, made with its
 * dictionary on first use, unless the call names another.
 */
#include "tests/driver/program_runner.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>

namespace korvanth::testing {

namespace fs = std::filesystem;

namespace {

// A hung run is killed after this long and counts as crashed.
constexpr unsigned kTimeLimitSeconds = 120;

// The test dictionary: a few words, one per line.
constexpr const char* kDictionary =
    "the\nand\nof\nto\nin\nthat\nwith\nfor\narchive\nfile\nfiles\nword\nwords\ntext\ncompress\nmodel\n"
    "stream\ncontext\nbyte\nbytes\nmixer\norder\nmatch\nevery\nfrom\nthis\nthese\nwhich\n";

// mkdtemp replaces the six X characters in place, so the string must be writable and afterwards
// holds the real folder name.
fs::path makeTemporaryFolder(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return pattern;
}

// The copy of the program lives as long as the test process.
struct ProgramCopy {
  fs::path folder;
  fs::path program;
  ProgramCopy() {
    folder = makeTemporaryFolder("korvanth-program-");
    program = folder / "korvanth";
    fs::copy_file(KORVANTH_BINARY, program);
    writeText(folder / "tindra.dic", kDictionary);
  }
  ~ProgramCopy() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

// Runs in the forked child and never returns. Failures leave through _exit, not exit, because exit
// would run the parent's inherited static destructors, and that of ProgramCopy would delete the
// folder all runs share.
[[noreturn]] void startChild(const ProgramCall& call, int in, int out, int err) {
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  if (!call.folder.empty() && chdir(call.folder.c_str()) != 0) _exit(126);
  if (call.fileSizeLimit > 0) {
    const rlimit limit{static_cast<rlim_t>(call.fileSizeLimit), static_cast<rlim_t>(call.fileSizeLimit)};
    setrlimit(RLIMIT_FSIZE, &limit);
    signal(SIGXFSZ, SIG_IGN);  // a write past the limit then fails instead of killing
  }
  if (call.addressSpaceLimit > 0) {
    const rlimit limit{static_cast<rlim_t>(call.addressSpaceLimit), static_cast<rlim_t>(call.addressSpaceLimit)};
    setrlimit(RLIMIT_AS, &limit);
  }
  // The alarm survives execv, and its signal kills a program that does not handle it, which
  // runProgram reports as crashed.
  alarm(kTimeLimitSeconds);
  std::vector<char*> argv;
  std::string program = call.program.empty() ? programPath().string() : call.program.string();
  argv.push_back(program.data());
  std::vector<std::string> arguments = call.arguments;
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

}  // namespace

std::string testDictionary() { return kDictionary; }

const fs::path& programPath() {
  static const ProgramCopy copy;
  return copy.program;
}

ProgramRun runProgram(const ProgramCall& call) {
  // Makes the copy before the fork. Made first in a child, it would be unknown to the parent and
  // never removed.
  programPath();
  int inPipe[2], outPipe[2], errPipe[2];
  if (pipe(inPipe) != 0 || pipe(outPipe) != 0 || pipe(errPipe) != 0) throw std::runtime_error("pipe failed");
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    // If the child kept the write end of its own input, its standard input would never reach end
    // of file.
    close(inPipe[1]);
    close(outPipe[0]);
    close(errPipe[0]);
    startChild(call, inPipe[0], outPipe[1], errPipe[1]);
  }
  // The parent must drop its write ends too, or the read loop below would never see the output
  // pipes end.
  close(inPipe[0]);
  close(outPipe[1]);
  close(errPipe[1]);
  // The inputs are tiny: they fit the pipe before the child reads them.
  signal(SIGPIPE, SIG_IGN);
  if (!call.input.empty()) {
    [[maybe_unused]] const ssize_t written = write(inPipe[1], call.input.data(), call.input.size());
  }
  close(inPipe[1]);

  std::string rawOutput, errors;
  // Both pipes are watched together, since a child blocked on a full error pipe would never finish
  // its standard output.
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  std::string* targets[2] = {&rawOutput, &errors};
  int open = 2;
  while (open > 0) {
    if (poll(fds, 2, -1) < 0) continue;
    for (int i = 0; i < 2; ++i) {
      // A closed pipe has descriptor -1, which poll skips. A hang-up also sets revents, so the
      // read below returns 0 and closes that pipe.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        targets[i]->append(buffer, static_cast<std::size_t>(got));
      } else {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open;
      }
    }
  }
  int status = 0;
  waitpid(child, &status, 0);
  ProgramRun result;
  result.output = renderConsole(rawOutput);
  result.rawOutput = rawOutput;
  result.errors = errors;
  if (WIFEXITED(status)) result.exitCode = WEXITSTATUS(status);
  else result.crashed = true;
  return result;
}

// A backspace moves the cursor without erasing, and later characters overwrite. For example "12%",
// three backspaces and "ok " leave "ok ", which is trimmed to "ok" at the line end. Other control
// characters are kept as ordinary text.
std::string renderConsole(const std::string& raw) {
  std::string result, line;
  std::size_t cursor = 0;
  const auto endLine = [&] {
    const std::size_t last = line.find_last_not_of(' ');
    result += line.substr(0, last == std::string::npos ? 0 : last + 1);
    line.clear();
    cursor = 0;
  };
  for (char c : raw) {
    if (c == '\n') {
      endLine();
      result += '\n';
    } else if (c == '\b') {
      if (cursor > 0) --cursor;
    } else {
      if (cursor < line.size()) line[cursor] = c;
      else line.push_back(c);
      ++cursor;
    }
  }
  endLine();
  return result;
}

Bytes readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeText(const fs::path& path, const std::string& text) { writeBytes(path, toBytes(text)); }

std::string withoutChecks(const std::string& archive) {
  const std::size_t lineEnd = archive.find("\r\n");
  const std::size_t field = archive.find(" -k");
  // The field counts only within the first line; a " -k" further on belongs to a name or to data,
  // and the archive is returned unchanged.
  if (field == std::string::npos || lineEnd == std::string::npos || field > lineEnd) return archive;
  return archive.substr(0, field) + archive.substr(lineEnd);
}

Bytes withoutChecks(const Bytes& archive) {
  const std::string text = withoutChecks(std::string(archive.begin(), archive.end()));
  return Bytes(text.begin(), text.end());
}

Bytes toBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Repeats four phrases and cuts the result to the exact length: for 100, one round gives 107
// characters and the last 7 are dropped.
std::string dictionaryText(std::size_t length) {
  static const char* const kPhrases[] = {"The archive holds every file. ", "A model of the text stream, ",
                                         "and words with context ", "from this order of bytes.\n"};
  std::string text;
  for (std::size_t i = 0; text.size() < length; ++i) text += kPhrases[i % 4];
  text.resize(length);
  return text;
}

// The standard fixes the output of mt19937, so a seed gives the same bytes on each call and tests
// can rebuild the expected content.
Bytes binaryBytes(std::size_t length, std::uint32_t seed) {
  std::mt19937 random(seed);
  Bytes bytes(length);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random() % 40);  // mostly control values
  return bytes;
}

void ProgramTest::SetUp() {
  // A parent folder around the working folder shows anything written outside it.
  folder_ = makeTemporaryFolder("korvanth-test-") / "work";
  fs::create_directory(folder_);
}

void ProgramTest::TearDown() {
  std::error_code ignored;
  fs::remove_all(folder_.parent_path(), ignored);
}

ProgramRun ProgramTest::run(std::vector<std::string> arguments, const std::string& input) {
  return runIn(folder_, std::move(arguments), input);
}

ProgramRun ProgramTest::runIn(const fs::path& folder, std::vector<std::string> arguments, const std::string& input) {
  ProgramCall call;
  call.arguments = std::move(arguments);
  call.folder = folder;
  call.input = input;
  return runProgram(call);
}

void ProgramTest::compress(const std::string& archive, const std::vector<std::string>& names,
                           const std::vector<std::string>& options) {
  std::vector<std::string> arguments = options;
  arguments.push_back(archive);
  arguments.insert(arguments.end(), names.begin(), names.end());
  const ProgramRun result = run(arguments);
  // A failed assertion returns from compress alone, so the calling test goes on without a usable
  // archive.
  ASSERT_EQ(result.exitCode, 0) << result.output << result.errors;
  ASSERT_TRUE(fs::exists(path(archive))) << result.output;
}

ProgramRun ProgramTest::extractInto(const std::string& archive, const std::string& into) {
  fs::create_directories(path(into));
  // The run starts inside the target folder, so the archive is passed by its path and not by its
  // bare name.
  return runIn(path(into), {(path(archive)).string()});
}

}  // namespace korvanth::testing
