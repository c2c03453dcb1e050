/*
 * Writes and reads the text header of an archive: a first line with the magic and the options, a
 * line with size and name for each entry, then an end mark. formatHeader() joins the parts in that
 * order, while parseFirstLine() and parseFileLine() each take one line apart. Both parsers rest on
 * leadingNumber(), which stops at the first character after the digits, so numbers need not be cut
 * out beforehand.
 */
#include "driver/archive_header.h"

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
    // Below about 5.8e17 another digit still fits, as the result stays under 5.8e18 and the type
    // holds 9.2e18; further digits are passed over.
    if (value < kSaturation) value = value * 10 + (text[i] - '0');
  }
  return negative ? -value : value;
}

std::string formatFirstLine(const ArchiveOptions& options) {
  std::string line(kArchiveMagic);
  line += " -" + std::to_string(options.level);
  if (options.executableFlag) line += 'e';
  // Negative means not given, so 0 is still written: level 4 with the flag and an `optionW` of 0
  // gives " -4e -w0" after the magic.
  if (options.optionW >= 0) line += " -w" + std::to_string(options.optionW);
  if (options.optionI >= 0) line += " -i" + std::to_string(options.optionI);
  if (options.optionJ >= 0) line += " -j" + std::to_string(options.optionJ);
  return line + "\r\n";
}

std::string formatFileLine(const ArchiveEntry& entry) {
  return std::to_string(entry.size) + '\t' + entry.name + "\r\n";
}

std::string formatHeader(const ArchiveOptions& options, const std::vector<ArchiveEntry>& entries) {
  std::string header = formatFirstLine(options);
  for (const ArchiveEntry& entry : entries) header += formatFileLine(entry);
  header += static_cast<char>(kEndOfText);
  return header;
}

bool isArchiveFirstLine(std::string_view line) { return line.substr(0, kArchiveMagic.size()) == kArchiveMagic; }

namespace {

int optionValue(std::string_view text) {
  const std::int64_t v = leadingNumber(text);
  constexpr std::int64_t lo = std::numeric_limits<int>::min(), hi = std::numeric_limits<int>::max();
  // Clamped before the cast because the number can exceed an int: with 32 bits, "3000000000" gives
  // 2147483647.
  return static_cast<int>(v < lo ? lo : v > hi ? hi : v);
}

}  // namespace

ArchiveOptions parseFirstLine(std::string_view line) {
  ArchiveOptions options;
  for (std::size_t i = 1; i < line.size(); ++i) {
    if (line[i] != '-' || i + 1 >= line.size()) continue;
    const char c = line[i + 1];
    // Runs to the end of the line: for "-w5 -i3" it is "5 -i3", and the number ends at the space.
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

std::optional<ArchiveEntry> parseFileLine(std::string_view line) {
  if (line.size() <= 1) return std::nullopt;
  ArchiveEntry entry;
  entry.size = leadingNumber(line);
  const std::size_t tab = line.find('\t');
  // The first TAB splits the line, so later ones belong to the name; without a TAB the name stays
  // empty.
  if (tab != std::string_view::npos) entry.name = std::string(line.substr(tab + 1));
  return entry;
}

}  // namespace korvanth
