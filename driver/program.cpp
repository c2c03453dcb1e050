#include "driver/program.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "driver/archive_header.h"
#include "driver/command_line.h"
#include "driver/compress_run.h"
#include "driver/extract_run.h"
#include "driver/file_gathering.h"
#include "driver/name_input.h"
#include "driver/interrupt_cleanup.h"
#include "driver/run_environment.h"
#include "korvanth/korvanth.hpp"
#include "text/text_transform.h"

namespace korvanth {

namespace {

// Names of files to compress, one per line, up to an empty line or the end.
std::vector<std::string> readNamesFromInput(std::FILE* in) {
  std::printf("Enter names of files to compress, followed by blank line or EOF.\n");
  std::fflush(stdout);
  return readNameLines(in);
}

// What a failure of the library looks like on the console, and its exit code.
int reportFailure(const Result& failure) {
  switch (failure.status()) {
    case Status::OutOfMemory:
      std::fflush(stdout);
      std::fprintf(stderr, "Out of memory\n");
      return 1;
    case Status::BadCodeword: std::printf("%s", failure.message().c_str()); return 2;
    case Status::DictionaryUnreadable:
    case Status::Damaged: std::printf("%s", failure.message().c_str()); return 1;
    default: std::printf("\nError: %s\n", failure.message().c_str()); return 1;
  }
}

// The dictionary beside the program, as a user of the program expects;
// where there is none, the library's installed one.
std::string programDictionary() {
  const std::string beside = TextTransform::dictionaryPathBesideExecutable();
  if (access(beside.c_str(), F_OK) == 0) return beside;
  const std::string installed = defaultDictionaryPath();
  return access(installed.c_str(), F_OK) == 0 ? installed : beside;
}

int runCommandLine(const std::vector<std::string>& arguments, const std::string& programName,
                   std::int64_t& memoryBytes, double& runStart, const Stopwatch& clock) {
  if (arguments.empty()) {
    std::printf("%s", usageText(programName).c_str());
    return 0;
  }
  // What the options say of themselves is printed after the banner, and not
  // at all when the line holds no archive name (the usage says it all).
  char* remarks = nullptr;
  std::size_t remarksSize = 0;
  std::FILE* remarksStream = open_memstream(&remarks, &remarksSize);
  const CommandLine line = parseCommandLine(arguments, remarksStream != nullptr ? remarksStream : stdout);
  if (remarksStream != nullptr) std::fclose(remarksStream);
  const std::string said(remarks != nullptr ? remarks : "", remarksSize);
  std::free(remarks);
  if (!line.error.empty()) {
    std::printf("%s", line.error.c_str());
    return 1;
  }
  switch (line.action) {
    case CommandLine::Action::Usage: std::printf("%s", usageText(programName).c_str()); return 1;
    case CommandLine::Action::Help: std::printf("%s", helpText(programName).c_str()); return 0;
    case CommandLine::Action::Version: std::printf("%s", versionText().c_str()); return 0;
    default: break;
  }
  std::printf("%s%s", kBanner, said.c_str());
  const std::string dictionaryPath = programDictionary();
  runStart = clock.seconds();

  RunResult result;
  const int fd = open(line.archiveName.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    if (!line.fileNames.empty()) {
      close(fd);
      std::printf("File %s already exists\n", line.archiveName.c_str());
      return 1;
    }
    ExtractRequest request;
    request.archiveName = line.archiveName;
    request.archiveFd = fd;
    request.dictionaryPath = dictionaryPath;
    result = extractArchive(request, memoryBytes);
    close(fd);
  } else {
    CompressRequest request{line.options, line.archiveName, line.fileNames, dictionaryPath};
    if (request.fileNames.empty()) request.fileNames = readNamesFromInput(stdin);
    result = compressArchive(request, memoryBytes);
  }
  if (!result.failure.ok()) return reportFailure(result.failure);
  if (result.printStatistics) printStatistics(stdout, result, clock.seconds() - runStart);
  if (result.skippedInputs > 0) std::printf("%s", skippedInputsLine(result.skippedInputs).c_str());
  return result.exitCode;
}

}  // namespace

int runProgram(const std::vector<std::string>& arguments, const std::string& programName) {
  const InterruptCleanup interrupts;
  const Stopwatch processClock;
  std::int64_t memoryBytes = startupMemoryBytes();
  double runStart = 0;
  const int exitCode = runCommandLine(arguments, programName, memoryBytes, runStart, processClock);
  printExitReport(stdout, processClock.seconds(), memoryBytes);
  std::fflush(stdout);
  return exitCode;
}

}  // namespace korvanth
