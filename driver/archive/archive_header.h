// The plain-text head of an archive: a first line with the options, one line
// per file ("size<TAB>name"), each ended by CR LF, and the byte 0x1A that
// ends the text. Writer and reader agree field by field; lines are read with
// one rule that accepts CR LF and lone LF alike.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace korvanth {

// The options that travel in the first line of an archive.
struct ArchiveOptions {
  int level = 0;                // memory level 0..9
  bool executableFlag = false;  // files of 3 bytes or more pass the executable filter
  int optionW = -1;             // recorded values, -1 when not given
  int optionI = -1;
  int optionJ = -1;
  int format = 1;               // 1: "Korvanth -4 ...", 2: "KORVANTH2-4 ..."
};

// The check field at the end of the first line: " -k" and 16 lower-case hex
// digits per file, in file-line order, each followed by ",", then the digest
// of the dictionary the run used (all zeros when no file was transformed):
// "Korvanth -4 -k0123456789abcdef,fedcba9876543210,00112233445566ff". Its
// digits and commas hold no "-", so a reader that knows only the options
// skips the whole field and reads the same options.
struct ArchiveChecks {
  bool present = false;  // the first line holds a check field
  bool valid = false;    // when present: it is well formed (else the header is damaged)
  std::vector<std::uint64_t> fileDigests;
  std::uint64_t dictionaryDigest = 0;
};

// One file line: the stored size and name.
struct ArchiveEntry {
  std::int64_t size = 0;
  std::string name;
};

inline constexpr std::string_view kArchiveMagic = "Korvanth";
// Format 2 begins differently in its first 8 bytes, so that a reader of
// format 1 only finds an archive "not in Korvanth format". The level follows
// the version digit without a space: "KORVANTH2-4" is as long as
// "Korvanth -4", so that no archive grows by its format.
inline constexpr std::string_view kArchiveMagic2 = "KORVANTH2";

// Format 1 stores sizes as signed 32-bit numbers: no file, and no run's
// total, may go past this.
inline constexpr std::int64_t kMaxStoredSize = 0x7FFFFFFF;
// Format 2 stores them as 64-bit numbers; this bound keeps every sum far
// from overflowing.
inline constexpr std::int64_t kMaxStoredSizeInFormat2 = (std::int64_t{1} << 56) - 1;

inline std::int64_t maxStoredSize(int format) { return format >= 2 ? kMaxStoredSizeInFormat2 : kMaxStoredSize; }
inline constexpr std::uint8_t kEndOfText = 0x1A;  // ends the header, so a pager stops there

// Reads one line by the header's line rule: bytes of 32 and more and TAB
// belong to the line; any other byte ends it and is consumed, and after a CR
// one more byte is dropped, whatever it is. `nextByte()` returns -1 at the
// end of input, which also ends the line; `atEnd` is then set.
template <class NextByte>
std::string readHeaderLine(NextByte&& nextByte, bool* atEnd = nullptr) {
  constexpr int kTab = 9, kCarriageReturn = 13, kFirstPrintable = 32;
  std::string line;
  bool endOfInput = false;
  for (;;) {
    const int c = nextByte();
    if (c < 0) {
      endOfInput = true;
      break;
    }
    if (c >= kFirstPrintable || c == kTab) {
      line.push_back(static_cast<char>(c));
      continue;
    }
    if (c == kCarriageReturn) nextByte();
    break;
  }
  if (atEnd != nullptr) *atEnd = endOfInput;
  return line;
}

// The same rule on a file stream.
std::string readHeaderLine(std::FILE* in, bool* atEnd = nullptr);

// The leading decimal number of `text`: white space skipped, an optional
// sign, then digits; 0 when there are none. Saturates instead of wrapping.
std::int64_t leadingNumber(std::string_view text);

// The first line, CR LF included: "Korvanth -4e -w12\r\n".
std::string formatFirstLine(const ArchiveOptions& options);
// The same with the check field last when `checks.present`:
// "Korvanth -4e -w12 -k<file digests>,<dictionary digest>\r\n".
std::string formatFirstLine(const ArchiveOptions& options, const ArchiveChecks& checks);
// A file line, CR LF included.
std::string formatFileLine(const ArchiveEntry& entry);
// The whole header: first line, file lines, 0x1A.
std::string formatHeader(const ArchiveOptions& options, const std::vector<ArchiveEntry>& entries);
// The same with the check field; `checks.fileDigests` holds one digest per
// entry, in the same order.
std::string formatHeader(const ArchiveOptions& options, const std::vector<ArchiveEntry>& entries,
                         const ArchiveChecks& checks);

// True when `line` begins with the magic of format 1 (a shorter line never
// does). This is all a reader of format 1 knows.
bool isArchiveFirstLine(std::string_view line);
// The format of an archive whose first line is `line`: 1, 2, or 0 when it is
// none (format 2's magic must be followed by "-", a space or the line's end).
int archiveFormatOf(std::string_view line);
// Options from the first line, as written (not clamped). The level digit
// is the only field that changes `level`; fields not present keep -1;
// `format` is archiveFormatOf(line), 1 when the line is of neither.
ArchiveOptions parseFirstLine(std::string_view line);
// The check field of the first line (terminator not included). Absent when
// no "-k" follows a "-" at position 1 or later. Present and valid only when
// there is one such field, it follows a space, and the rest of the line is
// exactly one or more values of 16 lower-case hex digits separated by ",";
// the last value is the dictionary's digest.
ArchiveChecks parseChecks(std::string_view firstLine);
// True when `checks` is valid and holds one file digest per file line.
bool checksMatchEntries(const ArchiveChecks& checks, std::size_t entryCount);
// A file line, or nothing when the line ends the list (1 character or less).
// The name is everything after the first TAB; no TAB gives an empty name.
std::optional<ArchiveEntry> parseFileLine(std::string_view line);

// Reads the file lines up to and including the line that ends the list.
// `complete` is cleared when the input ended before that line did: the
// header was cut short.
template <class NextByte>
std::vector<ArchiveEntry> readFileList(NextByte&& nextByte, bool* complete = nullptr) {
  std::vector<ArchiveEntry> entries;
  for (;;) {
    bool atEnd = false;
    std::optional<ArchiveEntry> entry = parseFileLine(readHeaderLine(nextByte, &atEnd));
    if (complete != nullptr) *complete = !atEnd;
    if (!entry || atEnd) return entries;
    entries.push_back(std::move(*entry));
  }
}

}  // namespace korvanth
