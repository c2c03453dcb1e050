// Starts the korvanth program as a separate process the way a user would,
// in a chosen folder, with the faults these tests inject: an address-space
// limit, an unprivileged user, a kill part-way. Standard output and error
// go to files, so that a long run never blocks on a full pipe.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korvanth::faults {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

struct Launch {
  std::vector<std::string> arguments;
  fs::path folder;                     // working folder
  std::string input;                   // standard input
  std::uint64_t addressSpaceLimit = 0;  // bytes, as `ulimit -v`; 0 = none
  bool unprivileged = false;           // run as user "nobody" (when started as root)
  std::uint64_t fileSizeLimit = 0;     // bytes, as `ulimit -f`; 0 = none

  Launch& asNobody(bool yes = true) {
    unprivileged = yes;
    return *this;
  }
  Launch& withAddressSpace(std::uint64_t bytes) {
    addressSpaceLimit = bytes;
    return *this;
  }
  // Writing past the limit raises SIGXFSZ, which the program meets with
  // its default action unless it handles the signal.
  Launch& withFileSizeLimit(std::uint64_t bytes) {
    fileSizeLimit = bytes;
    return *this;
  }
};

// `korvanth arguments...` started in `folder`.
inline Launch in(const fs::path& folder, std::vector<std::string> arguments) {
  Launch launch;
  launch.arguments = std::move(arguments);
  launch.folder = folder;
  return launch;
}

struct Outcome {
  int exitCode = -1;  // -1 when ended by a signal
  int signal = 0;
  std::string output;  // standard output
  std::string errors;  // standard error
};

// One started program.
class ProgramProcess {
 public:
  explicit ProgramProcess(const Launch& launch);
  ProgramProcess(const ProgramProcess&) = delete;
  ProgramProcess& operator=(const ProgramProcess&) = delete;
  ~ProgramProcess();  // kills and reaps a program still running

  void kill(int signal);
  // Waits for the end (the program is killed after a time limit).
  Outcome wait();

 private:
  fs::path consoleFolder_;
  pid_t pid_ = -1;
};

Outcome runProgram(const Launch& launch);

// The copy of the program, with a small dictionary beside it, that every
// test starts; readable and runnable by any user.
const fs::path& programCopy();

// Whether an unprivileged run is possible: either this process is not
// root, or it may switch to user "nobody".
bool canRunUnprivileged();
bool runningAsRoot();

// A fresh folder, removed with everything in it when the object goes.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

 private:
  fs::path path_;
};

Bytes readBytes(const fs::path& path);
void writeBytes(const fs::path& path, const Bytes& bytes);
// The program is built like these tests: with AddressSanitizer it reserves
// terabytes of address space, so a `ulimit -v` cannot be tested.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

// An address space far too small for level 9, large enough for the start.
inline constexpr std::uint64_t kSmallAddressSpace = 768ull << 20;

// Bytes no model can predict.
Bytes randomBytes(std::size_t count, std::uint32_t seed);
// Text made of the test dictionary's words.
Bytes wordText(std::size_t length);
Bytes toBytes(const std::string& text);
// Names of the entries of a folder, sorted.
std::vector<std::string> entriesOf(const fs::path& folder);
// Waits until `folder` holds an entry whose name starts with `prefix`;
// false when none appeared within a minute.
bool waitForEntry(const fs::path& folder, const std::string& prefix);

}  // namespace korvanth::faults
