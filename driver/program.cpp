#include "driver/program.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "driver/archive/archive_header.h"
#include "driver/command_line.h"
#include "driver/compress_run.h"
#include "driver/console.h"
#include "driver/extract_run.h"
#include "driver/file_gathering.h"
#include "driver/name_input.h"
#include "driver/interrupt_cleanup.h"
#include "driver/run_environment.h"
#include "korvanth/korvanth.hpp"
#include "platform/posix.h"
#include "text/text_transform.h"

namespace korvanth {

namespace {

// Names of files to compress, one per line, up to an empty line or the end.
std::vector<std::string> readNamesFromInput(std::FILE* in) {
  std::printf("Enter names of files to compress, followed by blank line or EOF.\n");
  std::fflush(stdout);
  return readNameLines(in);
}

// Standard input copied into a temporary file that is removed at once, so
// that nothing is left whatever ends the run; invalid when it cannot be made.
platform::FileHandle spoolStandardInput() {
  std::FILE* spool = std::tmpfile();
  if (spool == nullptr) return {};
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), stdin);
    if (got > 0 && std::fwrite(buffer.data(), 1, got, spool) != got) break;
    if (got < buffer.size()) break;
  }
  const bool ok = !std::ferror(stdin) && std::fflush(spool) == 0 && !std::ferror(spool);
  platform::FileHandle copy = ok ? platform::duplicate(platform::descriptorOf(spool)) : platform::FileHandle();
  std::fclose(spool);
  return copy;
}

// What a failure of the library looks like on the console, and its exit code.
int reportFailure(const Result& failure) {
  switch (failure.status()) {
    case Status::OutOfMemory:
      // A model table that cannot be had is reported on standard error; the
      // dictionary's own stop ("Not enough memory!") is a console line.
      if (failure.message() != "Out of memory\n") {
        std::printf("%s", failure.message().c_str());
        return 1;
      }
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
  if (platform::reachable(beside)) return beside;
  const std::string installed = defaultDictionaryPath();
  return platform::reachable(installed) ? installed : beside;
}

// `quiet` is set when the line asks for errors only.
int runCommandLine(const std::vector<std::string>& arguments, const std::string& programName,
                   std::int64_t& memoryBytes, double& runStart, const Stopwatch& clock, bool& quiet) {
  if (arguments.empty()) {
    std::printf("%s", usageText(programName).c_str());
    return 0;
  }
  // What the options say of themselves is printed after the banner, and not
  // at all when the line holds no archive name (the usage says it all).
  char* remarks = nullptr;
  std::size_t remarksSize = 0;
  std::FILE* remarksStream = platform::openMemoryStream(&remarks, &remarksSize);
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
  // An archive written to standard output takes it over: the console goes
  // to standard error instead.
  const bool toStandardOutput = line.action == CommandLine::Action::CompressOrExtract &&
                                line.archiveIsStandardStream() && (!line.fileNames.empty() || line.nullNames);
  platform::FileHandle archiveOut;
  if (toStandardOutput) {
    if (platform::isTerminal(platform::kStandardOutput)) {
      std::fprintf(stderr, "Refusing to write an archive to a terminal\n");
      return 1;
    }
    std::fflush(stdout);
    archiveOut = platform::duplicate(platform::kStandardOutput);
    if (!archiveOut.valid() || !platform::redirect(platform::kStandardError, platform::kStandardOutput)) {
      std::fprintf(stderr, "Cannot write the archive to standard output\n");
      return 1;
    }
  }
  quiet = line.quiet;
  Console console(Console::outputIsTerminal(), line.quiet);
  if (line.action != CommandLine::Action::List) console.line("%s", kBanner);
  if (!said.empty()) console.error("%s", said.c_str());
  const std::string dictionaryPath = programDictionary();
  runStart = clock.seconds();

  RunResult result;
  const bool packing = line.action == CommandLine::Action::CompressOrExtract && !line.archiveIsStandardStream() &&
                       !platform::reachable(line.archiveName);
  if (toStandardOutput || packing) {
    if (!line.directory.empty()) {
      std::printf("Option -C applies to extraction only\n");
      return 1;
    }
    CompressRequest request{line.options, line.archiveName, line.fileNames, dictionaryPath};
    request.outputFd = archiveOut.get();
    request.console = &console;
    if (request.fileNames.empty()) {
      request.fileNames = line.nullNames ? readNulSeparatedNames(stdin) : readNamesFromInput(stdin);
    }
    result = compressArchive(request, memoryBytes);
    archiveOut.reset();
  } else {
    // Reading: the archive from its file, or standard input spooled to a
    // temporary file that has no name (the trailer is read first).
    platform::FileHandle archive;
    if (line.archiveIsStandardStream()) {
      archive = spoolStandardInput();
      if (!archive.valid()) {
        std::printf("Cannot read the archive from standard input\n");
        return 1;
      }
    } else {
      archive = platform::openReadOnly(line.archiveName);
    }
    if (!archive.valid()) {
      std::printf("Cannot open archive %s\n", line.archiveName.c_str());
      return 1;
    }
    const int fd = archive.get();
    if (line.action == CommandLine::Action::CompressOrExtract && !line.fileNames.empty()) {
      std::printf("File %s already exists\n", line.archiveName.c_str());
      return 1;
    }
    if (line.action == CommandLine::Action::List) return listArchive(line.archiveName, fd);
    ExtractRequest request;
    request.mode = line.action == CommandLine::Action::Test ? ExtractRequest::Mode::Test : ExtractRequest::Mode::Extract;
    request.patterns = line.entryPatterns;
    request.directory = line.directory;
    request.archiveName = line.archiveName;
    request.archiveFd = fd;
    request.dictionaryPath = dictionaryPath;
    request.console = &console;
    result = extractArchive(request, memoryBytes);
  }
  console.settle();
  if (!result.failure.ok()) return reportFailure(result.failure);
  if (result.printStatistics && !quiet) printStatistics(stdout, result, clock.seconds() - runStart);
  if (result.skippedInputs > 0) std::printf("%s", skippedInputsLine(result.skippedInputs).c_str());
  return result.exitCode;
}

}  // namespace

int runProgram(const std::vector<std::string>& arguments, const std::string& programName) {
  const InterruptCleanup interrupts;
  const Stopwatch processClock;
  std::int64_t memoryBytes = startupMemoryBytes();
  double runStart = 0;
  bool quiet = false;
  const int exitCode = runCommandLine(arguments, programName, memoryBytes, runStart, processClock, quiet);
  if (!quiet) printExitReport(stdout, processClock.seconds(), memoryBytes);
  std::fflush(stdout);
  return exitCode;
}

}  // namespace korvanth
