/*
 * Launches the program under test in a child process with a chosen folder, user and limits, and
 * gathers its exit code or signal together with what it printed. The child's standard streams are
 * files in a console folder of its own, which wait() reads back once the process has ended.
 * Launches share one copy of the binary, made on first use beside a small dictionary. The rest
 * makes scratch folders and repeatable test data, and lists or polls folders for entries.
 */
#include "tests/driver/faults/program_process.h"

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>
#include <stdexcept>

namespace korvanth::faults {

namespace {

// A run that hangs is killed after this long.
constexpr unsigned kTimeLimitSeconds = 120;
// The user and group id of "nobody" on Debian.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

constexpr const char* kDictionary =
    "the\nand\nof\nto\nin\nthat\nwith\nfor\narchive\nfile\nfiles\nword\nwords\ntext\ncompress\nmodel\n";

fs::path makeFolder(const std::string& prefix) {
  std::string pattern = (fs::temp_directory_path() / (prefix + "XXXXXX")).string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  // Reachable by an unprivileged run; the tests tighten what they need.
  fs::permissions(pattern, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  return pattern;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct ProgramFolder {
  fs::path folder = makeFolder("korvanth-faults-program-");
  fs::path program = folder / "korvanth";
  ProgramFolder() {
    fs::copy_file(KORVANTH_BINARY, program);
    std::ofstream(folder / "tindra.dic", std::ios::binary) << kDictionary;
  }
  ~ProgramFolder() {
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
};

// Runs in the forked child and leaves only through execv or _exit: a plain exit would run the
// parent's static destructors here and delete the shared program folder. Codes 125 and 126 mean
// that the setup failed, 127 that execv did.
[[noreturn]] void startChild(const Launch& launch, const fs::path& console) {
  // Opened while still the parent's user, since "nobody" could not create files in the console
  // folder.
  const int in = open((console / "stdin").c_str(), O_RDONLY);
  const int out = open((console / "stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  const int err = open((console / "stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (in < 0 || out < 0 || err < 0) _exit(126);
  dup2(in, STDIN_FILENO);
  dup2(out, STDOUT_FILENO);
  dup2(err, STDERR_FILENO);
  // A test started in the background inherits ignored SIGINT and SIGQUIT;
  // the program must meet signals as a user's shell gives them.
  for (const int signal : {SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGHUP, SIGXFSZ}) std::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
  if (launch.unprivileged && getuid() == 0) {
    // Groups go first: after setuid the process may no longer change them.
    if (setgroups(0, nullptr) != 0 || setgid(kNoGroup) != 0 || setuid(kNobody) != 0) _exit(125);
  }
  if (!launch.folder.empty() && chdir(launch.folder.c_str()) != 0) _exit(126);
  // The limits and the alarm below survive execv; 0 leaves a limit as inherited.
  if (launch.addressSpaceLimit > 0) {
    const rlimit limit{launch.addressSpaceLimit, launch.addressSpaceLimit};
    if (setrlimit(RLIMIT_AS, &limit) != 0) _exit(126);
  }
  if (launch.fileSizeLimit > 0) {
    const rlimit limit{launch.fileSizeLimit, launch.fileSizeLimit};
    // SIGXFSZ dumps core by default: no core file may land among the
    // files a test looks at.
    const rlimit noCore{0, 0};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0 || setrlimit(RLIMIT_CORE, &noCore) != 0) _exit(126);
  }
  alarm(kTimeLimitSeconds);
  std::string program = programCopy().string();
  std::vector<std::string> arguments = launch.arguments;
  // These pointers refer into program and arguments, so neither may change before execv.
  std::vector<char*> argv{program.data()};
  for (std::string& a : arguments) argv.push_back(a.data());
  argv.push_back(nullptr);
  execv(program.c_str(), argv.data());
  _exit(127);
}

}  // namespace

const fs::path& programCopy() {
  static const ProgramFolder copy;
  return copy.program;
}

bool runningAsRoot() { return getuid() == 0; }

bool canRunUnprivileged() {
  if (!runningAsRoot()) return true;
  ScratchFolder folder;
  fs::permissions(folder.path(), fs::perms::all);
  // A refused change of user shows as exit code 125, hence false.
  const Outcome probe = runProgram(in(folder.path(), {}).asNobody());
  return probe.exitCode == 0;  // the usage text
}

ProgramProcess::ProgramProcess(const Launch& launch) : consoleFolder_(makeFolder("korvanth-faults-console-")) {
  // Made before the fork: a copy first made in the child would belong to that child alone, and
  // execv would skip its removal.
  programCopy();
  std::ofstream(consoleFolder_ / "stdin", std::ios::binary) << launch.input;
  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) startChild(launch, consoleFolder_);
}

// A positive pid_ means that wait() has not reaped the child, so it is ended and reaped before its
// console files go.
ProgramProcess::~ProgramProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  std::error_code ignored;
  fs::remove_all(consoleFolder_, ignored);
}

void ProgramProcess::kill(int signal) {
  // After wait() pid_ is -1, which ::kill would take as every process it may signal.
  if (pid_ > 0) ::kill(pid_, signal);
}

// Call once per process. The output files are read only after the child has ended, and the status
// sets either the exit code or the signal, not both.
Outcome ProgramProcess::wait() {
  int status = 0;
  if (waitpid(pid_, &status, 0) != pid_) throw std::runtime_error("waitpid failed");
  pid_ = -1;
  Outcome outcome;
  if (WIFEXITED(status)) outcome.exitCode = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome.signal = WTERMSIG(status);
  outcome.output = readText(consoleFolder_ / "stdout");
  outcome.errors = readText(consoleFolder_ / "stderr");
  return outcome;
}

Outcome runProgram(const Launch& launch) {
  ProgramProcess process(launch);
  return process.wait();
}

ScratchFolder::ScratchFolder() : path_(makeFolder("korvanth-faults-")) {}

ScratchFolder::~ScratchFolder() {
  std::error_code ignored;
  // Undo any permissions a test took away, so that everything can go.
  for (auto it = fs::recursive_directory_iterator(path_, ignored); it != fs::recursive_directory_iterator();
       it.increment(ignored)) {
    // Links are left out because the change would reach their target, perhaps outside the folder.
    // A folder is unlocked here before increment() descends into it.
    if (!it->is_symlink()) fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  }
  fs::remove_all(path_, ignored);
}

Bytes readBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeBytes(const fs::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

Bytes randomBytes(std::size_t count, std::uint32_t seed) {
  // The standard fixes this generator's sequence, so a seed gives the same bytes on every run.
  std::mt19937 random(seed);
  Bytes bytes(count);
  for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
  return bytes;
}

Bytes wordText(std::size_t length) {
  static constexpr const char* kWords[] = {"the", "archive", "and", "file", "of", "words", "to", "model", "text"};
  Bytes text;
  for (std::size_t i = 0; text.size() < length; ++i) {
    // For i = 0 to 3 the indexes are 0, 7, 5 and 4: "the model words of". The cut to length may
    // split the last word: wordText(6) is "the mo".
    const std::string word = kWords[(i * 7 + i / 3) % std::size(kWords)];
    text.insert(text.end(), word.begin(), word.end());
    text.push_back(i % 11 == 10 ? '\n' : ' ');
  }
  text.resize(length);
  return text;
}

Bytes toBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::vector<std::string> entriesOf(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

bool waitForEntry(const fs::path& folder, const std::string& prefix) {
  // At least 60 s in all, half the time a run is allowed.
  constexpr int kPolls = 12000;  // of 5 ms each
  for (int i = 0; i < kPolls; ++i) {
    for (const std::string& name : entriesOf(folder)) {
      if (name.starts_with(prefix)) return true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

}  // namespace korvanth::faults
