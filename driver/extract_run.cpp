#include "driver/extract_run.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

#include "coder/byte_stream.h"
#include "coder/stream_coder.h"
#include "driver/archive_header.h"
#include "driver/console_messages.h"
#include "driver/executable_filter.h"
#include "driver/filtered_head.h"
#include "driver/input_file.h"
#include "driver/output_file.h"
#include "driver/stored_names.h"
#include "text/text_transform.h"

namespace korvanth {

namespace {

// The side stream's length field closes every archive.
constexpr std::int64_t kSideLengthBytes = kSideLengthFieldBytes;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Where the bytes of refused entries go.
class DiscardTarget {
 public:
  ByteSink& sink() {
    if (!sink_) {
      file_.reset(std::fopen("/dev/null", "wb"));
      if (!file_) throw std::runtime_error("cannot open /dev/null");
      sink_ = std::make_unique<ByteSink>(file_.get(), "/dev/null");
    }
    return *sink_;
  }

 private:
  std::unique_ptr<std::FILE, FileCloser> file_;
  std::unique_ptr<ByteSink> sink_;
};

// The length of a regular file; 0 for anything else (a folder, a pipe, a
// device), which then holds no trailer to look for.
std::int64_t fileLength(std::FILE* file) {
  struct stat info {};
  if (fstat(fileno(file), &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  return static_cast<std::int64_t>(info.st_size);
}

// Decodes one entry's bytes into `out`. With `restore`, a filtered file is
// turned back into the original before it reaches `out`.
void decodeEntry(const ArchiveEntry& entry, bool executableFlag, bool restore, TextTransform& transform,
                 MainStreamDecoder& decoder, ByteSink& out) {
  if (entry.size <= 0) return;
  MainStreamInput coded(decoder);
  if (!executableFlag || entry.size < kMinFilteredSize) {
    transform.decodeFile(coded, entry.size, out, entry.size);
    return;
  }
  ByteSink filtered;
  ByteSink& target = restore ? filtered : out;
  const int mode = decoder.decodeByte();
  target.put(static_cast<std::uint8_t>(mode));
  std::int64_t length = entry.size;
  if (hasExceptionCount(mode)) {
    const int low = decoder.decodeByte();
    const int high = decoder.decodeByte();
    target.put(static_cast<std::uint8_t>(low));
    target.put(static_cast<std::uint8_t>(high));
    // Exceptions are distinct positions of the file: a longer list can only
    // come from a damaged stream, and would make the decoder run on for up
    // to 196,605 bytes of garbage.
    const int exceptions = low + 256 * high;
    if (exceptions > entry.size) throw DamagedStream();
    length += kExceptionEntryBytes * exceptions;
  }
  transform.decodeFile(coded, length, target, entry.size);
  if (restore) {
    std::vector<std::uint8_t> form = filtered.takeBytes();
    out.write(unfilterInPlace(form));  // no second copy of the file
  }
}

// Hands the side stream at the end of an archive of `archiveLength` bytes to
// the transform, then puts the file back at its start.
void readSideTrailer(std::FILE* archive, std::int64_t archiveLength, TextTransform& transform) {
  std::uint8_t field[kSideLengthBytes];
  std::span<const std::uint8_t> lengthField;
  if (archiveLength >= kSideLengthBytes &&
      std::fseek(archive, static_cast<long>(archiveLength - kSideLengthBytes), SEEK_SET) == 0 &&
      std::fread(field, 1, sizeof field, archive) == sizeof field)
    lengthField = field;
  const std::uint32_t length = TextTransform::sideStreamLengthInTrailer(lengthField, archiveLength);
  std::vector<std::uint8_t> stream(length);
  std::size_t got = 0;
  if (length > 0 && std::fseek(archive, static_cast<long>(archiveLength - kSideLengthBytes - length), SEEK_SET) == 0)
    got = std::fread(stream.data(), 1, length, archive);
  transform.readSideTrailer(std::span<const std::uint8_t>(stream).first(got), length);
  std::fseek(archive, 0, SEEK_SET);
}

bool validSizes(const std::vector<ArchiveEntry>& entries) {
  for (const ArchiveEntry& entry : entries) {
    if (entry.size < 0 || entry.size > kMaxStoredSize) return false;
  }
  return true;
}

}  // namespace

RunResult extractArchive(RunEnvironment& environment, const ExtractRequest& request) {
  RunResult result;
  result.exitCode = 1;
  const char* archiveName = request.archiveName.c_str();
  std::FILE* archive = request.archive;
  ConsoleMessages console(stdout);
  TextTransform transform(request.dictionaryPath, &console);
  environment.countDictionary(transform.dictionary());
  const std::int64_t archiveLength = fileLength(archive);
  readSideTrailer(archive, archiveLength, transform);
  std::rewind(archive);

  bool firstLineCut = false;
  const std::string firstLine = readHeaderLine(archive, &firstLineCut);
  if (!isArchiveFirstLine(firstLine)) {
    std::printf("Archive file %s not in Korvanth format\n", archiveName);
    return result;
  }
  const ArchiveOptions options = parseFirstLine(firstLine);
  std::printf("Extracting archive Vantor -%d%s %s ...\n", options.level, options.executableFlag ? "e" : "",
              archiveName);
  bool listComplete = false;
  const std::vector<ArchiveEntry> entries = readFileList([archive] { return std::getc(archive); }, &listComplete);
  if (firstLineCut || !listComplete) {
    std::printf("Archive file %s is damaged: its header is cut short\n", archiveName);
    return result;
  }
  if (!validSizes(entries)) {
    std::printf("Archive file %s is damaged: a file size is out of range\n", archiveName);
    return result;
  }

  const off_t streamStart = ftello(archive);
  const std::int64_t streamEnd = archiveLength - kSideLengthBytes - transform.sideStreamLength();
  ByteSource source(archive, streamStart < 0 ? archiveLength : static_cast<std::int64_t>(streamStart), streamEnd);
  DiscardTarget discard;
  bool skipped = false;
  try {
    MainStreamDecoder decoder(source, environment.memory(), environment.history(), memoryUnitForLevel(options.level));
    decoder.state().messages = &console;
    for (const ArchiveEntry& entry : entries) {
      const char* name = entry.name.c_str();
      std::printf("%10lld %s: ", static_cast<long long>(entry.size), name);
      std::fflush(stdout);
      result.totalInput += entry.size;
      if (!isSafeToExtract(entry.name)) {
        std::printf("unsafe name, skipping...\n");
        decodeEntry(entry, options.executableFlag, false, transform, decoder, discard.sink());
        skipped = true;
        continue;
      }
      if (request.memoryTarget) {
        ByteSink memory;
        decodeEntry(entry, options.executableFlag, true, transform, decoder, memory);
        request.memoryTarget(entry, memory.bytes());
        std::printf("extracted\n");
        continue;
      }
      OutputFile output(entry.name);
      if (output.status() == OutputFile::Status::Exists) {
        std::printf("Error: File %s already exists\n", name);
        return result;
      }
      if (output.status() == OutputFile::Status::Failed) {
        std::printf("cannot create, skipping...\n");
        decodeEntry(entry, options.executableFlag, false, transform, decoder, discard.sink());
        skipped = true;
        continue;
      }
      try {
        ByteSink sink(output.stream(), entry.name);
        decodeEntry(entry, options.executableFlag, true, transform, decoder, sink);
        sink.drain();
        if (!output.finish()) throw WriteError(entry.name);
      } catch (const WriteError&) {
        std::printf("cannot write %s, file removed\n", name);
        return result;
      }
      std::printf("extracted\n");
    }
  } catch (const DamagedStream&) {
    std::printf("Error: archive %s is damaged or truncated\n", archiveName);
    return result;
  }
  result.archiveBytes = source.offset();
  result.exitCode = skipped ? 1 : 0;
  result.printStatistics = true;
  return result;
}

}  // namespace korvanth
