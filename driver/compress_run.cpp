#include "driver/compress_run.h"

#include <cstdio>
#include <span>
#include <stdexcept>

#include "coder/byte_stream.h"
#include "coder/stream_coder.h"
#include "driver/console_messages.h"
#include "driver/executable_filter.h"
#include "driver/file_gathering.h"
#include "driver/filtered_head.h"
#include "driver/input_file.h"
#include "driver/output_file.h"
#include "text/text_transform.h"

namespace korvanth {

namespace {

bool cannotBeReadAgain() {
  std::printf("cannot be read again, no archive created\n");
  return false;
}

bool sizeChanged(std::int64_t size) {
  std::printf("size changed to %lld, no archive created\n", static_cast<long long>(size));
  return false;
}

// Says what became of a file that did not read as it was gathered.
bool changedWhileCoded(const DiskInput& input, const PlannedFile& file) {
  if (input.readFailed()) return cannotBeReadAgain();
  if (input.sizeNow() != file.size) return sizeChanged(input.sizeNow());
  std::printf("changed while it was read, no archive created\n");
  return false;
}

// A regular file is coded as it is read from disk, so no copy of it is held;
// it must still have the size it had when the files were gathered.
bool codeFromDisk(const PlannedFile& file, TextTransform& transform, MainStreamEncoder& encoder) {
  DiskInput input(file.path, file.size);
  if (!input.opened() || !input.regular()) return cannotBeReadAgain();
  if (input.sizeNow() != file.size) return sizeChanged(input.sizeNow());
  MainStreamOutput coded(encoder);
  try {
    transform.encodeFile(input, file.detectedFlags, coded, file.size);
  } catch (const InputChanged&) {
    return changedWhileCoded(input, file);
  }
  return input.endsAtSize() || changedWhileCoded(input, file);
}

// The executable filter works on the whole file, and a pipe cannot be read
// twice: these files are read into memory.
bool codeFromMemory(const PlannedFile& file, bool filter, TextTransform& transform, MainStreamEncoder& encoder) {
  InputFile input = readInputFile(file.path);
  if (input.status != InputFile::Status::Read) return cannotBeReadAgain();
  if (static_cast<std::int64_t>(input.bytes.size()) != file.size)
    return sizeChanged(static_cast<std::int64_t>(input.bytes.size()));
  MainStreamOutput coded(encoder);
  if (!filter) {
    if (!input.bytes.empty()) transform.encodeFile(input.bytes, file.detectedFlags, coded, file.size);
    return true;
  }
  std::vector<std::uint8_t> filtered = filterExecutable(input.bytes);
  input.bytes = {};  // only the filtered form is needed from here on
  if (filtered.empty()) throw std::logic_error("executable filter gave no mode byte");
  const auto head = static_cast<std::size_t>(filteredHeadBytes(filtered[0]));
  if (filtered.size() < head) throw std::logic_error("executable filter gave a short head");
  for (std::size_t i = 0; i < head; ++i) encoder.encodeByte(filtered[i]);
  const auto rest = std::span<const std::uint8_t>(filtered).subspan(head);
  if (!rest.empty()) transform.encodeFile(rest, file.detectedFlags, coded, file.size);
  return true;
}

// One file's contribution to the main stream; false (after its message)
// when the file could not be read again as it was gathered.
bool codeFile(const PlannedFile& file, bool executableFlag, TextTransform& transform, MainStreamEncoder& encoder) {
  const bool filter = executableFlag && file.size >= kMinFilteredSize;
  // A regular file that shows a size is read by position. One that shows
  // none (an empty file, a file of /proc, or one emptied since it was
  // gathered) is read whole, which tells what it holds now.
  if (!filter && regularFileSize(file.path) > 0) return codeFromDisk(file, transform, encoder);
  return codeFromMemory(file, filter, transform, encoder);
}

std::vector<ArchiveEntry> entriesOf(const std::vector<PlannedFile>& list) {
  std::vector<ArchiveEntry> entries;
  entries.reserve(list.size());
  for (const PlannedFile& file : list) entries.push_back({file.size, file.name});
  return entries;
}

void writeText(ByteSink& sink, const std::string& text) {
  sink.write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
}

// The coding pass over the listed files; false (after its message) when a
// file could not be read again as it was.
bool codeFiles(const std::vector<PlannedFile>& list, const CompressRequest& request, TextTransform& transform,
               ByteSink& sink, MainStreamEncoder& encoder, RunResult& result) {
  std::int64_t mark = sink.written();
  std::int64_t sideMark = transform.sideStreamLength();
  for (const PlannedFile& file : list) {
    result.totalInput += file.size;
    std::printf("%-23s %10lld -> ", file.name.c_str(), static_cast<long long>(file.size));
    std::fflush(stdout);
    if (!codeFile(file, request.options.executableFlag, transform, encoder)) return false;
    const std::int64_t sideGrowth = transform.sideStreamLength() - sideMark;
    sideMark += sideGrowth;
    if (sideGrowth > 0) {
      std::printf("%lld+%lld\n", static_cast<long long>(sink.written() - mark), static_cast<long long>(sideGrowth));
    } else {
      std::printf("%lld\n", static_cast<long long>(sink.written() - mark));
    }
    std::fflush(stdout);
    mark = sink.written();
  }
  return true;
}

}  // namespace

RunResult compressArchive(RunEnvironment& environment, const CompressRequest& request) {
  RunResult result;
  result.exitCode = 1;
  ConsoleMessages console(stdout);
  TextTransform transform(request.dictionaryPath, &console);
  environment.countDictionary(transform.dictionary());
  const std::vector<PlannedFile> list = gatherFiles(request.fileNames, transform);
  if (list.empty()) {
    std::printf("No files to compress, no archive created.\n");
    return result;
  }
  const char* archiveName = request.archiveName.c_str();
  if (pathExists(request.archiveName)) {
    std::printf("Cannot create archive: %s\n", archiveName);
    return result;
  }
  ArchiveFile archive(request.archiveName);
  if (!archive.created()) {
    std::printf("Cannot create archive: %s\n", archiveName);
    return result;
  }
  try {
    ByteSink sink(archive.stream(), request.archiveName);
    writeText(sink, formatHeader(request.options, entriesOf(list)));
    {
      MainStreamEncoder encoder(sink, environment.memory(), environment.history(),
                                memoryUnitForLevel(request.options.level));
      encoder.state().messages = &console;
      if (!codeFiles(list, request, transform, sink, encoder, result)) return result;
      encoder.flush();
    }
    sink.write(transform.finishSideTrailer());
    sink.drain();
    result.archiveBytes = sink.written();
  } catch (const WriteError&) {
    std::printf("\nCannot write archive %s, no archive created\n", archiveName);
    return result;
  }
  switch (archive.commit()) {
    case ArchiveFile::CommitResult::Done: break;
    case ArchiveFile::CommitResult::NameTaken: std::printf("Cannot create archive: %s\n", archiveName); return result;
    case ArchiveFile::CommitResult::WriteFailed:
      std::printf("Cannot write archive %s, no archive created\n", archiveName);
      return result;
  }
  result.exitCode = 0;
  result.printStatistics = true;
  return result;
}

}  // namespace korvanth
