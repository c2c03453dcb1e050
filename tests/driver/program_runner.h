// Runs the korvanth program as a user does: a copy of the built binary with
// a small test dictionary beside it, started in a fresh folder per test,
// with its console output captured and rendered as a terminal shows it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace korvanth::testing {

struct ProgramRun {
  int exitCode = -1;     // -1 when the program did not end by itself
  bool crashed = false;  // ended by a signal (or killed after the time limit)
  std::string output;    // standard output with progress rendered away
  std::string rawOutput; // standard output as the program wrote it
  std::string errors;    // standard error
};

struct ProgramCall {
  std::vector<std::string> arguments;
  std::filesystem::path folder;   // working folder
  std::string input;              // standard input
  std::int64_t fileSizeLimit = 0;  // > 0: largest file the program may write
  std::int64_t addressSpaceLimit = 0;  // > 0: the program's address space
  std::filesystem::path program;  // empty: the copy beside the test dictionary
};

// The words of the test dictionary that lies beside the copied program.
std::string testDictionary();

// The copied program; made once per process.
const std::filesystem::path& programPath();
ProgramRun runProgram(const ProgramCall& call);

// Console text as a terminal leaves it: backspaces move back, later text
// overwrites, and trailing blanks of a line are dropped.
std::string renderConsole(const std::string& raw);

using Bytes = std::vector<std::uint8_t>;

// An archive's bytes without the check field of its first line, which is
// all that tells them from an archive of a writer that stores no checks.
std::string withoutChecks(const std::string& archive);
Bytes withoutChecks(const Bytes& archive);
Bytes readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const Bytes& bytes);
void writeText(const std::filesystem::path& path, const std::string& text);
Bytes toBytes(const std::string& text);

// Text made of the test dictionary's words (detected as text) and bytes
// with many control values (detected as binary).
std::string dictionaryText(std::size_t length);
Bytes binaryBytes(std::size_t length, std::uint32_t seed);

// A fresh folder per test, removed afterwards, with helpers to run the
// program in it.
class ProgramTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  std::filesystem::path path(const std::string& name) const { return folder_ / name; }
  ProgramRun run(std::vector<std::string> arguments, const std::string& input = "");
  ProgramRun runIn(const std::filesystem::path& folder, std::vector<std::string> arguments,
                   const std::string& input = "");
  // Compresses `names` into `archive` in the test folder and expects success.
  void compress(const std::string& archive, const std::vector<std::string>& names,
                const std::vector<std::string>& options = {});
  // Extracts `archive` into the fresh subfolder `into` and expects success.
  ProgramRun extractInto(const std::string& archive, const std::string& into);

  std::filesystem::path folder_;
};

}  // namespace korvanth::testing
