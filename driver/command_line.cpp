/*
 * Turns the argument list into a CommandLine and holds the usage, help and version texts.
 * parseCommandLine() walks the options in order: isCommandOption() decides whether
 * readCommandOption() hands an argument to getopt_long or applyOption() reads it directly. Once
 * the options end, it checks them against each other and sorts the remaining arguments by the
 * chosen action. Errors come back in `error`, sometimes with `action` already set, so a caller
 * must look there before acting on the rest.
 */
#include "driver/command_line.h"

#include <getopt.h>

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace korvanth {

// The version is spelled out here, in usageText() and in kVersionNumber, so all three change
// together.
const char* const kBanner = "Korvanth (Vantor+preprocessing) v1.19 context-mixing file compressor/archiver\n";

bool isOptionArgument(std::string_view argument) {
  if (argument.empty() || argument == kStandardStreamName) return false;
  return argument[0] == '-' || (kSlashIsOptionPrefix && argument[0] == '/');
}

namespace {

using Action = CommandLine::Action;

// Missing digits and negative numbers both end at 0: with a maximum of 32, "" and "-3" give 0 and
// "40" gives 32.
int clampedValue(std::string_view text, int maximum) {
  return static_cast<int>(std::clamp<std::int64_t>(leadingNumber(text), 0, maximum));
}

// Short command letters; "C" takes a value, attached or as the next argument.
constexpr std::string_view kFlagLetters = "ltxqh";
// The ":" after "+" makes getopt_long return ':' for a missing value, which would otherwise come
// back as '?' like an unknown option.
constexpr char kShortOptions[] = "+:ltxC:qh";  // "+": options end at the first non-option

// Starts past every unsigned char value, so these cannot be mistaken for a short letter in
// readCommandOption().
enum LongOnly : int { kNullOption = 256, kVersionOption };

// A long form with a short twin returns that letter, so both reach the same case. getopt_long also
// accepts unambiguous beginnings, such as "--dir" for "--directory", and finds the end of the
// table by its zero row.
constexpr option kLongOptions[] = {
    {"list", no_argument, nullptr, 'l'},
    {"test", no_argument, nullptr, 't'},
    {"extract", no_argument, nullptr, 'x'},
    {"directory", required_argument, nullptr, 'C'},
    {"quiet", no_argument, nullptr, 'q'},
    {"null", no_argument, nullptr, kNullOption},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, kVersionOption},
    {nullptr, 0, nullptr, 0},
};

// A "--" long form, or "-" followed by command letters only, the last of
// which may be C with its value after it. Anything else with a prefix is a
// level or value option or one to report and ignore.
bool isCommandOption(std::string_view argument) {
  if (argument.size() < 2 || argument[0] != '-') return false;
  if (argument[1] == '-') return true;
  // Letters after a "C" are its value and are not checked, so "-qCout" passes. "-w5" and "-lw"
  // fail on the "w" and go to applyOption() whole.
  for (std::size_t i = 1; i < argument.size(); ++i) {
    if (argument[i] == 'C') return true;
    if (kFlagLetters.find(argument[i]) == std::string_view::npos) return false;
  }
  return true;
}

// The empty string stands for the default action, which has no option of its own; the messages
// built from this name one of the other three.
std::string_view actionOption(Action action) {
  switch (action) {
    case Action::List: return "-l";
    case Action::Test: return "-t";
    case Action::ExtractSelected: return "-x";
    default: return "";
  }
}

// A whole message line from its parts.
template <class... Parts>
std::string message(const Parts&... parts) {
  std::string text;
  ((text += std::string_view(parts)), ...);
  return text + "\n";
}

std::string conflict(std::string_view first, std::string_view second) {
  return message("Options ", first, " and ", second, " cannot be used together");
}

// Reads one command option argument (and the value after -C) with
// getopt_long, starting a fresh scan at it. Returns the number of arguments
// it took, or 0 when reading must stop (an error, --help or --version).
int readCommandOption(char** view, int count, Action& command, CommandLine& line) {
  optind = 0;  // a full restart: glibc drops what it kept from an earlier scan
  opterr = 0;  // the messages are ours
  do {
    const int c = getopt_long(count, view, kShortOptions, kLongOptions, nullptr);
    const std::string_view written = view[1];
    switch (c) {
      case 'l':
      case 't':
      case 'x': {
        const Action wanted = c == 'l' ? Action::List : c == 't' ? Action::Test : Action::ExtractSelected;
        // Repeating the same command is accepted; only a different one conflicts, so "-l -l"
        // passes and "-l -t" does not.
        if (command != Action::CompressOrExtract && command != wanted) {
          line.error = conflict(actionOption(command), actionOption(wanted));
          return 0;
        }
        command = wanted;
        break;
      }
      case 'C':
        // An empty `directory` means that -C was not given, so "--directory=" has to be refused
        // here or it would pass unnoticed.
        if (*optarg == '\0') {
          line.error = message("Option -C (--directory) needs a directory name");
          return 0;
        }
        line.directory = optarg;
        break;
      case 'q': line.quiet = true; break;
      case kNullOption: line.nullNames = true; break;
      case 'h': line.action = Action::Help; return 0;
      case kVersionOption: line.action = Action::Version; return 0;
      case ':': line.error = message("Option -C (--directory) needs a directory name"); return 0;
      case '?':
        // glibc sets `optopt` to the option's own value when a known long option is given a value
        // it does not take, and to 0 when the long option is unknown. "--quiet=yes" is thus
        // reported as "--quiet", cut at the "=".
        if (written.starts_with("--") && optopt != 0) {
          line.error = message("Option ", written.substr(0, written.find('=')), " takes no value");
        } else {
          line.error = message("Unknown option ", written);
        }
        return 0;
      default:  // -1: cannot happen, the argument is an option
        line.error = message("Unknown option ", written);
        return 0;
    }
  } while (optind <= 1);  // letters of the same argument are left
  // `optind` stays at 1 while letters of the argument are left and then points past what was used:
  // "-q" ends at 2 and returns 1, "-qC out" ends at 3 and returns 2.
  return optind - 1;
}

}  // namespace

void applyOption(std::string_view argument, ArchiveOptions& options, std::FILE* console) {
  const char c = argument.size() > 1 ? argument[1] : '\0';
  const std::string_view number = argument.size() > 2 ? argument.substr(2) : std::string_view();
  if (c >= '0' && c <= '9') {
    options.level = c - '0';
    // Only ever set, so "-4e -2" ends with level 2 and the flag still on. Characters other than
    // this "e" after the digit are passed over.
    if (argument.size() > 2 && argument[2] == 'e') options.executableFlag = true;
    return;
  }
  switch (std::toupper(static_cast<unsigned char>(c))) {
    case 'W': options.optionW = clampedValue(number, kMaxOptionW); return;
    case 'I': options.optionI = clampedValue(number, kMaxOptionI); return;
    case 'J': options.optionJ = clampedValue(number, kMaxOptionJ); return;
    case 'F':
      // Compared as text, so "-f", "-f3" and "-f02" are reported as ignored and leave the format
      // as it was.
      if (number == "1" || number == "2") {
        options.format = number[0] - '0';
        return;
      }
      break;
    default: break;
  }
  // Copied because a string_view need not end in the NUL that %s looks for.
  std::fprintf(console, "Option %s ignored\n", std::string(argument).c_str());
}

CommandLine parseCommandLine(const std::vector<std::string>& arguments, std::FILE* console) {
  CommandLine line;
  // getopt_long wants a writable argv with a program name in front; it only
  // reads it ("+" keeps it from reordering the arguments).
  std::vector<std::string> storage;
  storage.reserve(arguments.size() + 1);
  storage.emplace_back("korvanth");
  storage.insert(storage.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // The pointers reach into the strings of `storage`, so it must be complete by now: growing it
  // later could move them and leave `argv` dangling.
  for (std::string& s : storage) argv.push_back(s.data());
  argv.push_back(nullptr);

  Action command = Action::CompressOrExtract;
  const std::size_t n = arguments.size();
  std::size_t next = 0;
  // Everything before `next` has been dealt with. `argv` runs one place ahead, so argv[next + 1]
  // is arguments[next] and the scan handed to getopt_long starts one place before it.
  while (next < n && isOptionArgument(arguments[next])) {
    const std::string& argument = arguments[next];
    if (argument == "--") {
      ++next;
      break;
    }
    if (!isCommandOption(argument)) {
      applyOption(argument, line.options, console);
      ++next;
      continue;
    }
    // The argument before this one stands in for the program name.
    const int taken = readCommandOption(argv.data() + next, static_cast<int>(n - next + 1), command, line);
    // Either `error` is set or `action` is Help or Version; the arguments after this one are not
    // looked at.
    if (taken == 0) return line;
    next += static_cast<std::size_t>(taken);
  }

  const std::vector<std::string> rest(arguments.begin() + static_cast<std::ptrdiff_t>(next), arguments.end());
  const std::string_view option = actionOption(command);
  // Checked after the loop so that order does not matter: "-C out -l" and "-l -C out" fail alike.
  if (!line.directory.empty() && (command == Action::List || command == Action::Test)) {
    line.error = conflict("-C", option);
    return line;
  }
  if (line.nullNames && command != Action::CompressOrExtract) {
    line.error = conflict("--null", option);
    return line;
  }
  if (rest.empty()) {
    if (command != Action::CompressOrExtract) line.error = message("Option ", option, " needs an archive name");
    return line;  // Usage for the default command
  }
  line.action = command;
  line.archiveName = rest[0];
  const std::vector<std::string> names(rest.begin() + 1, rest.end());
  switch (command) {
    case Action::List:
    case Action::Test:
      if (!names.empty()) line.error = message("Option ", option, " takes only an archive name");
      break;
    case Action::ExtractSelected:
      if (names.empty()) line.error = message("Option -x needs the names of the entries to extract");
      line.entryPatterns = names;
      break;
    default:
      if (line.nullNames && !names.empty()) {
        line.error = message("Option --null reads the file names from standard input; none may follow the archive");
      }
      line.fileNames = names;
  }
  return line;
}

std::string programNameFrom(std::string_view argv0) {
  // A path that ends in a separator leaves nothing after it, and the fallback name is used as for
  // an empty argument.
  const std::size_t slash = argv0.find_last_of(kSlashIsOptionPrefix ? "/\\" : "/");
  if (slash != std::string_view::npos) argv0.remove_prefix(slash + 1);
  return argv0.empty() ? "korvanth" : std::string(argv0);
}

std::string usageText(std::string_view programName) {
  // A std::string is needed because "+" cannot join a literal to a string_view.
  const std::string p(programName);
  return "Korvanth (Vantor+preprocessing) v1.19 file compressor/archiver\n"
         "\n"
         "To compress: " + p + " [-option] archive files...  (archive will be created)\n"
         "Or: find dir -type f | " + p + " archive  (file names read from input)\n"
         "To extract: " + p + " archive  (into the current folder; -C DIR elsewhere)\n"
         "To extract some files: " + p + " -x archive names...  (names or shell patterns)\n"
         "To view contents: " + p + " -l archive\n"
         "To test an archive: " + p + " -t archive  (decodes everything, writes nothing)\n"
         "\n"
         "Options are -0 to -4 (use 50, 80, 139, 259, 497 MB memory), default -0\n"
         "Extract single files with -x.  Max total file size is 2GB in format 1\n"
         "Use -f2 for archive format 2: better on large inputs, no 2GB limit, a history\n"
         "of 4 MB at -0 to 64 MB at -4 (format 1: 4 MB); older versions cannot read it.\n"
         "Use \"-Me\" (e.g., -4e) if you think x86 code can be present in your data.\n";
}

std::string helpText(std::string_view programName) {
  const std::string p(programName);
  return usageText(programName) +
         "\n"
         "Options (all before the archive name):\n"
         "  -0 .. -9             memory level, default -0; -Ne (e.g. -4e) also filters x86 code\n"
         "  -f1, -f2             archive format: 1 (default, read by every version) or 2\n"
         "                       (large inputs, over 2 GB, always checked; new readers only)\n"
         "  -wN, -iN, -jN        values recorded in the archive (0..32, 0..10, 0..20)\n"
         "  -l, --list           list the entries of the archive\n"
         "  -t, --test           test the archive: decode everything, write nothing\n"
         "  -x, --extract        extract only the named entries (names or shell patterns)\n"
         "  -C, --directory=DIR  extract into DIR instead of the current folder\n"
         "  -q, --quiet          print only errors\n"
         "      --null           read the file names from standard input, separated by NUL bytes\n"
         "  -h, --help           print this help and exit\n"
         "      --version        print the version and exit\n"
         "  --                   end of the options (for an archive name that begins with -)\n"
         "  -                    as the archive name: standard input or output\n"
         "\n"
         "Examples:\n"
         "  " + p + " -4 notes.kv notes.txt todo.txt\n"
         "  find src -type f -print0 | " + p + " --null -4e src.kv\n"
         "  " + p + " -l src.kv\n"
         "  " + p + " -x src.kv 'src/*.c'\n"
         "  " + p + " -C restored src.kv\n";
}

std::string versionText() { return "korvanth " + std::string(kVersionNumber) + "\n"; }

}  // namespace korvanth
