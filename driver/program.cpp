#include "driver/program.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <stdexcept>

#include "driver/archive_header.h"
#include "driver/command_line.h"
#include "driver/compress_run.h"
#include "driver/extract_run.h"
#include "driver/name_input.h"
#include "driver/run_environment.h"
#include "model/primitives/table_memory.h"
#include "text/text_transform.h"

namespace korvanth {

namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Names of files to compress, one per line, up to an empty line or the end.
std::vector<std::string> readNamesFromInput(std::FILE* in) {
  std::printf("Enter names of files to compress, followed by blank line or EOF.\n");
  std::fflush(stdout);
  return readNameLines(in);
}

int runCommandLine(const std::vector<std::string>& arguments, RunEnvironment& environment) {
  if (arguments.empty()) {
    std::printf("%s", kUsageText);
    return 0;
  }
  if (std::all_of(arguments.begin(), arguments.end(), [](const std::string& a) { return isOptionArgument(a); })) {
    std::printf("%s", kUsageText);
    return 1;
  }
  std::printf("%s", kBanner);
  const CommandLine line = parseCommandLine(arguments, stdout);
  const std::string dictionaryPath = TextTransform::dictionaryPathBesideExecutable();

  RunResult result;
  std::unique_ptr<std::FILE, FileCloser> existing(std::fopen(line.archiveName.c_str(), "rb"));
  if (existing) {
    if (!line.fileNames.empty()) {
      std::printf("File %s already exists\n", line.archiveName.c_str());
      return 1;
    }
    ExtractRequest request;
    request.archiveName = line.archiveName;
    request.archive = existing.get();
    request.dictionaryPath = dictionaryPath;
    result = extractArchive(environment, request);
  } else {
    CompressRequest request{line.options, line.archiveName, line.fileNames, dictionaryPath};
    if (request.fileNames.empty()) request.fileNames = readNamesFromInput(stdin);
    result = compressArchive(environment, request);
  }
  if (result.printStatistics) printStatistics(stdout, result, environment.runSeconds());
  return result.exitCode;
}

void reportOutOfMemory() {
  std::fflush(stdout);
  std::fprintf(stderr, "Out of memory\n");
}

}  // namespace

int runProgram(const std::vector<std::string>& arguments) {
  const Stopwatch processClock;
  TableMemory memory;
  int exitCode = 1;
  try {
    RunEnvironment environment(memory);
    exitCode = runCommandLine(arguments, environment);
  } catch (const OutOfMemory&) {
    reportOutOfMemory();
  } catch (const std::bad_alloc&) {
    reportOutOfMemory();
  } catch (const TextTransformError& error) {
    std::printf("%s", error.what());
    exitCode = error.exitCode();
  } catch (const std::exception& error) {
    std::printf("\nError: %s\n", error.what());
  }
  printExitReport(stdout, processClock.seconds(), memory.total());
  std::fflush(stdout);
  return exitCode;
}

}  // namespace korvanth
