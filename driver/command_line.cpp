#include "driver/command_line.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace korvanth {

const char* const kUsageText =
    "Korvanth (Vantor+preprocessing) v1.19 file compressor/archiver\n"
    "\n"
    "To compress: Vantor [-option] archive files...  (archive will be created)\n"
    "Or (Windows): dir/b | Vantor archive  (file names read from input)\n"
    "To decompress/compare: Vantor archive [files...] (defaults to stored names)\n"
    "To view contents: more < archive\n"
    "\n"
    "Options are -0 to -4 (use 50, 80, 139, 259, 497 MB memory), default -0\n"
    "You can't add/extract single files.  Max total file size is 2GB\n"
    "Use \"-Me\" (e.g., -4e) if you think x86 code can be present in your data.\n";

const char* const kBanner = "Korvanth (Vantor+preprocessing) v1.19 context-mixing file compressor/archiver\n";

bool isOptionArgument(std::string_view argument) {
  if (argument.empty()) return false;
  return argument[0] == '-' || (kSlashIsOptionPrefix && argument[0] == '/');
}

namespace {

int clampedValue(std::string_view text, int maximum) {
  return static_cast<int>(std::clamp<std::int64_t>(leadingNumber(text), 0, maximum));
}

}  // namespace

void applyOption(std::string_view argument, ArchiveOptions& options, std::FILE* console) {
  const char c = argument.size() > 1 ? argument[1] : '\0';
  const std::string_view number = argument.size() > 2 ? argument.substr(2) : std::string_view();
  if (c >= '0' && c <= '9') {
    options.level = c - '0';
    if (argument.size() > 2 && argument[2] == 'e') options.executableFlag = true;
    return;
  }
  switch (std::toupper(static_cast<unsigned char>(c))) {
    case 'W': options.optionW = clampedValue(number, kMaxOptionW); return;
    case 'I': options.optionI = clampedValue(number, kMaxOptionI); return;
    case 'J': options.optionJ = clampedValue(number, kMaxOptionJ); return;
    default: std::fprintf(console, "Option %s ignored\n", std::string(argument).c_str());
  }
}

CommandLine parseCommandLine(const std::vector<std::string>& arguments, std::FILE* console) {
  CommandLine line;
  std::size_t i = 0;
  for (; i < arguments.size() && isOptionArgument(arguments[i]); ++i) applyOption(arguments[i], line.options, console);
  if (i == arguments.size()) return line;
  line.hasArchive = true;
  line.archiveName = arguments[i];
  line.fileNames.assign(arguments.begin() + static_cast<std::ptrdiff_t>(i) + 1, arguments.end());
  return line;
}

}  // namespace korvanth
