// The command line: options first, then the archive name, then file names.
//
// Two kinds of options share the line. The level and value options (-0..-9
// with an optional "e", -wN, -iN, -jN, the letters matched in either case)
// and the rule that any other unknown letter is reported and ignored are
// handled here directly, since their forms ("-4e", "-w-3") are not getopt's.
// The command options (-l, -t, -x, -C DIR, -q, -h and every "--" long form)
// go to getopt_long. A long option it does not know is an error, not
// ignored. Options end at the first argument that is not one, at "-" (the
// standard streams as the archive) or after "--".
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "driver/archive/archive_header.h"

namespace korvanth {

// On POSIX systems "/" starts a path; elsewhere it is also an option prefix
// (for the level and value options only).
#ifdef _WIN32
inline constexpr bool kSlashIsOptionPrefix = true;
#else
inline constexpr bool kSlashIsOptionPrefix = false;
#endif

// Ranges the recorded values are clamped to.
inline constexpr int kMaxOptionW = 32, kMaxOptionI = 10, kMaxOptionJ = 20;

// The archive name that stands for standard input (reading) or output.
inline constexpr std::string_view kStandardStreamName = "-";

struct CommandLine {
  enum class Action {
    Usage,              // options but no archive name
    Help,               // -h, --help
    Version,            // --version
    CompressOrExtract,  // compress when the archive does not exist, else extract all
    List,               // -l ARCHIVE
    Test,               // -t ARCHIVE: decode everything, write nothing
    ExtractSelected,    // -x ARCHIVE NAME...
  };

  ArchiveOptions options;
  Action action = Action::Usage;
  std::string archiveName;
  std::vector<std::string> fileNames;      // CompressOrExtract: the names after the archive
  std::vector<std::string> entryPatterns;  // ExtractSelected: names or shell patterns
  std::string directory;                   // -C DIR; empty when not given
  bool quiet = false;                      // -q: print only errors
  bool nullNames = false;                  // --null: names from standard input, NUL-separated
  // Non-empty when the line is wrong: a whole message ending in a newline,
  // to be printed before exiting with code 1. The other fields then hold
  // what was read up to the fault.
  std::string error;

  bool archiveIsStandardStream() const { return archiveName == kStandardStreamName; }
};

// True for an argument the option loop reads (it starts with "-", or with
// "/" where that is a prefix), except "-" alone, which is an archive name.
bool isOptionArgument(std::string_view argument);

// Applies one level or value option; prints "Option %s ignored\n" to
// `console` for any other argument.
void applyOption(std::string_view argument, ArchiveOptions& options, std::FILE* console);

// Reads the arguments after the program name: options in order (the last
// value winning, the first error, --help or --version ending the reading),
// then the archive name and the names after it. Ignored options are
// reported on `console`; errors are returned in `error`, not printed.
CommandLine parseCommandLine(const std::vector<std::string>& arguments, std::FILE* console);

// The base name of argv[0], as the program is installed; "korvanth" when
// argv[0] is empty.
std::string programNameFrom(std::string_view argv0);

// The text printed for a bare command line and for one without an archive.
std::string usageText(std::string_view programName);
// The usage text followed by every option and a few examples.
std::string helpText(std::string_view programName);
// One line: "korvanth 1.19\n".
std::string versionText();

// The version number of kBanner.
inline constexpr std::string_view kVersionNumber = "1.19";
// The first line of every other run.
extern const char* const kBanner;

}  // namespace korvanth
