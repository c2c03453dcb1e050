/*
 * Turns an archive's options, entries and check field into the header's text and reads them back.
 * The format functions build on one another: the first line, then a line per entry, then the
 * closing byte. The parse functions work on lines without their terminator, and the first line is
 * scanned twice, once for options and once for checks. Parsing reports trouble through flags,
 * empty results or saturated numbers instead of throwing errors of its own, so callers must test
 * what they get.
 */
#include "driver/archive/archive_header.h"

#include "driver/archive/file_digest.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace korvanth {

std::string readHeaderLine(std::FILE* in, bool* atEnd) {
  return readHeaderLine([in] { return std::getc(in); }, atEnd);
}

std::int64_t leadingNumber(std::string_view text) {
  // Far beyond any size or option value; stops the accumulation from wrapping.
  constexpr std::int64_t kSaturation = std::numeric_limits<std::int64_t>::max() / 16;
  std::size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  std::int64_t value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    // The bound is tested before the multiplication: a value just under it grows to at most about
    // ten sixteenths of the 64-bit maximum, and later digits are consumed but dropped. Negating
    // the result therefore cannot overflow either.
    if (value < kSaturation) value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

namespace {

constexpr std::string_view kChecksMark = "-k";
constexpr std::size_t kDigestDigits = 16;

// The first line without its terminator.
std::string optionsText(const ArchiveOptions& options) {
  std::string line(options.format >= 2 ? kArchiveMagic2 : kArchiveMagic);
  line += (options.format >= 2 ? "-" : " -") + std::to_string(options.level);
  if (options.executableFlag) line += 'e';
  // A negative value counts as not given and is left out, so parseFirstLine keeps its default of
  // -1.
  if (options.optionW >= 0) line += " -w" + std::to_string(options.optionW);
  if (options.optionI >= 0) line += " -i" + std::to_string(options.optionI);
  if (options.optionJ >= 0) line += " -j" + std::to_string(options.optionJ);
  return line;
}

// One value of the check field, or nothing unless `text` is exactly 16
// lower-case hex digits.
std::optional<std::uint64_t> parseDigest(std::string_view text) {
  // Sixteen digits of four bits fill the 64-bit value exactly, so the shifts below lose nothing.
  if (text.size() != kDigestDigits) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : text) {
    int digit;
    if (c >= '0' && c <= '9') {
      digit = c - '0';
    } else if (c >= 'a' && c <= 'f') {
      digit = c - 'a' + 10;
    } else {
      return std::nullopt;
    }
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  return value;
}

}  // namespace

std::string formatFirstLine(const ArchiveOptions& options) { return optionsText(options) + "\r\n"; }

std::string formatFirstLine(const ArchiveOptions& options, const ArchiveChecks& checks) {
  std::string line = optionsText(options);
  if (checks.present) {
    line += ' ';
    line += kChecksMark;
    // Each file digest ends in a comma and the dictionary's has none, so an archive without files
    // still carries one value.
    for (const std::uint64_t digest : checks.fileDigests) line += digestText(digest) + ',';
    line += digestText(checks.dictionaryDigest);
  }
  return line + "\r\n";
}

std::string formatFileLine(const ArchiveEntry& entry) {
  return std::to_string(entry.size) + '\t' + entry.name + "\r\n";
}

std::string formatHeader(const ArchiveOptions& options, const std::vector<ArchiveEntry>& entries) {
  return formatHeader(options, entries, ArchiveChecks{});
}

std::string formatHeader(const ArchiveOptions& options, const std::vector<ArchiveEntry>& entries,
                         const ArchiveChecks& checks) {
  std::string header = formatFirstLine(options, checks);
  for (const ArchiveEntry& entry : entries) header += formatFileLine(entry);
  // Being below 32, this byte ends a line for readHeaderLine, which hands parseFileLine an empty
  // line and so closes the list.
  header += static_cast<char>(kEndOfText);
  return header;
}

bool isArchiveFirstLine(std::string_view line) { return line.substr(0, kArchiveMagic.size()) == kArchiveMagic; }

int archiveFormatOf(std::string_view line) {
  if (isArchiveFirstLine(line)) return 1;
  if (line.substr(0, kArchiveMagic2.size()) == kArchiveMagic2 &&
      (line.size() == kArchiveMagic2.size() || line[kArchiveMagic2.size()] == '-' ||
       line[kArchiveMagic2.size()] == ' ')) {
    return 2;
  }
  return 0;
}

namespace {

int optionValue(std::string_view text) {
  const std::int64_t v = leadingNumber(text);
  constexpr std::int64_t lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
  // Clamped before the cast, so 3000000000 becomes 2147483647 and not a wrapped negative number.
  return static_cast<int>(v < lo ? lo : v > hi ? hi : v);
}

}  // namespace

ArchiveOptions parseFirstLine(std::string_view line) {
  ArchiveOptions options;
  options.format = std::max(archiveFormatOf(line), 1);
  // Each dash from position 1 on is tried, whatever precedes it, and a repeated option overwrites
  // the earlier one. In "Korvanth -4e -w12" the dash at 9 sets level 4 and the flag, the one at 13
  // sets optionW to 12.
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] != '-' || i + 1 >= line.size()) continue;
    const char c = line[i + 1];
    const std::string_view rest = line.substr(i + 2);
    if (c == 'w') {
      options.optionW = optionValue(rest);
    } else if (c == 'i') {
      options.optionI = optionValue(rest);
    } else if (c == 'j') {
      options.optionJ = optionValue(rest);
    } else if (c >= '0' && c <= '9') {
      options.level = c - '0';
      if (!rest.empty() && rest[0] == 'e') options.executableFlag = true;
    }
  }
  return options;
}

ArchiveChecks parseChecks(std::string_view firstLine) {
  ArchiveChecks checks;
  // Starting at 1 guarantees that the character before the mark, tested below, exists.
  const std::size_t mark = firstLine.find(kChecksMark, 1);
  if (mark == std::string_view::npos) return checks;
  checks.present = true;
  if (firstLine[mark - 1] != ' ' || firstLine.find(kChecksMark, mark + 1) != std::string_view::npos) return checks;
  std::vector<std::uint64_t> values;
  std::string_view rest = firstLine.substr(mark + kChecksMark.size());
  for (;;) {
    const std::size_t comma = rest.find(',');
    // Without a comma the count is npos and the rest of the line is taken; after a trailing comma
    // the rest is empty and parseDigest refuses it.
    const std::optional<std::uint64_t> value = parseDigest(rest.substr(0, comma));
    if (!value) return checks;
    values.push_back(*value);
    if (comma == std::string_view::npos) break;
    rest.remove_prefix(comma + 1);
  }
  checks.dictionaryDigest = values.back();
  values.pop_back();
  checks.fileDigests = std::move(values);
  checks.valid = true;
  return checks;
}

bool checksMatchEntries(const ArchiveChecks& checks, std::size_t entryCount) {
  return checks.valid && checks.fileDigests.size() == entryCount;
}

std::optional<ArchiveEntry> parseFileLine(std::string_view line) {
  if (line.size() <= 1) return std::nullopt;
  ArchiveEntry entry;
  entry.size = leadingNumber(line);
  const std::size_t tab = line.find('\t');
  if (tab != std::string_view::npos) entry.name = std::string(line.substr(tab + 1));
  return entry;
}

}  // namespace korvanth
