// The command line: options first, then the archive name, then file names.
// Options set the level (with an optional executable mark) and the three
// recorded values; anything else that looks like an option is reported and
// ignored.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "driver/archive_header.h"

namespace korvanth {

// On POSIX systems "/" starts a path; elsewhere it is also an option prefix.
#ifdef _WIN32
inline constexpr bool kSlashIsOptionPrefix = true;
#else
inline constexpr bool kSlashIsOptionPrefix = false;
#endif

// Ranges the recorded values are clamped to.
inline constexpr int kMaxOptionW = 32, kMaxOptionI = 10, kMaxOptionJ = 20;

struct CommandLine {
  ArchiveOptions options;
  bool hasArchive = false;  // false: the line held options only
  std::string archiveName;
  std::vector<std::string> fileNames;
};

bool isOptionArgument(std::string_view argument);

// Applies one option argument; prints "Option %s ignored\n" to `console`
// for one it does not know.
void applyOption(std::string_view argument, ArchiveOptions& options, std::FILE* console);

// Reads options (in order, the last value winning), the archive name and
// the file names.
CommandLine parseCommandLine(const std::vector<std::string>& arguments, std::FILE* console);

// The text printed for a bare command line, and for one without an archive.
extern const char* const kUsageText;
// The first line of every other run.
extern const char* const kBanner;

}  // namespace korvanth
