/*
 * Packs files into one archive through the library's ArchiveWriter and prints the console lines of
 * the run. compressArchive() prepares the writer, gathers the inputs, adds a DiskEntry for each
 * and only then creates the archive file, so a failure before that point creates none. finish()
 * delivers the archive to a CountingSink, while the writer's events come back to printEvent().
 * `linePending` links the two sides: it tells the error handling whether an entry's console line
 * is still unfinished.
 */
#include "driver/compress_run.h"

#include <cstdio>
#include <memory>
#include <optional>

#include "driver/console.h"
#include "driver/file_gathering.h"
#include "driver/input_file.h"
#include "driver/output_file.h"
#include "korvanth/korvanth.hpp"
#include "platform/posix.h"

namespace korvanth {

namespace {

// A gathered file, read by position from disk while the writer needs it; it
// is opened at its first read after each close().
class DiskEntry final : public EntryReader {
 public:
  explicit DiskEntry(const PlannedFile& file) : file_(file) {}
  std::int64_t size() const override { return file_.size; }
  std::size_t readAt(std::int64_t offset, std::span<std::uint8_t> into) override {
    if (!input_) {
      input_.emplace(file_.path, file_.size);
      if (!input_->opened() || !input_->regular()) {
        cannotOpen_ = true;
        return 0;
      }
    }
    return input_->readAt(offset, into);
  }
  void close() override { input_.reset(); }

  // Says what became of the file when it did not read as it was gathered.
  void explainChange(Console& console) {
    // Opens the file afresh, since close() may have dropped `input_`, and reports the first cause
    // that fits: unreadable, then another size, then changed content. A file gathered at 1000
    // bytes and now 1200 long gives "size changed to 1200".
    DiskInput now(file_.path, file_.size);
    if (cannotOpen_ || (input_ && input_->readFailed()) || !now.opened() || !now.regular()) {
      console.error("cannot be read again, no archive created\n");
    } else if (now.sizeNow() != file_.size) {
      console.error("size changed to %lld, no archive created\n", static_cast<long long>(now.sizeNow()));
    } else {
      console.error("changed while it was read, no archive created\n");
    }
  }

 private:
  // Only a reference, so the gathered list must outlive the reader and keep its elements in place.
  const PlannedFile& file_;
  std::optional<DiskInput> input_;
  // Held apart from `input_`, which close() drops, so explainChange() still learns of the failure
  // afterwards.
  bool cannotOpen_ = false;
};

// Writes the archive to a descriptor and counts what reaches it.
class CountingSink final : public Sink {
 public:
  explicit CountingSink(int fd) : fd_(fd) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    if (!platform::writeAll(fd_, bytes)) return false;
    // Counted only once the whole span is written; a failed write adds nothing, even if part of it
    // got out.
    written_ += static_cast<std::int64_t>(bytes.size());
    return true;
  }
  std::int64_t written() const { return written_; }

 private:
  int fd_;
  std::int64_t written_ = 0;
};

Options libraryOptions(const CompressRequest& request) {
  Options options;
  options.level = request.options.level;
  options.format = request.options.format;
  options.executableFilter = request.options.executableFlag;
  options.optionW = request.options.optionW;
  options.optionI = request.options.optionI;
  options.optionJ = request.options.optionJ;
  options.dictionaryPath = request.dictionaryPath;
  return options;
}

// The console lines of a packing run, as each file is coded.
void printEvent(Console& console, const Event& event, bool& linePending) {
  console.event(event);
  switch (event.kind) {
    case Event::Kind::EntryBegin:
      // Left without a newline for EntryEnd to complete: an entry of 1200 bytes coded in 300 with
      // 20 side bytes ends as "1200 -> 300+20".
      console.line("%-23s %10lld -> ", event.entry->name.c_str(), static_cast<long long>(event.entry->size));
      linePending = true;
      break;
    case Event::Kind::EntryEnd:
      if (event.sideBytes > 0) {
        console.line("%lld+%lld\n", static_cast<long long>(event.codedBytes), static_cast<long long>(event.sideBytes));
      } else {
        console.line("%lld\n", static_cast<long long>(event.codedBytes));
      }
      linePending = false;
      break;
    default: break;
  }
}

}  // namespace

RunResult compressArchive(const CompressRequest& request, std::int64_t& memoryBytes) {
  RunResult result;
  // Set up front so that each early return reports failure; only the end of the function changes
  // it.
  result.exitCode = 1;
  std::optional<Console> ownConsole;
  if (request.console == nullptr) ownConsole.emplace(Console::outputIsTerminal(), false);
  Console& console = request.console != nullptr ? *request.console : *ownConsole;
  bool linePending = false;
  // The handler captures `console` and `linePending` by reference, so both are declared before the
  // writer and outlive it.
  ArchiveWriter writer(libraryOptions(request),
                       [&](const Event& event) { printEvent(console, event, linePending); });
  const auto failed = [&](const Result& failure) {
    memoryBytes = writer.memoryBytes();
    result.failure = failure;
    return result;
  };
  if (Result prepared = writer.prepare(); !prepared) return failed(prepared);
  memoryBytes = writer.memoryBytes();

  const GatheredFiles gathered = gatherFiles(request.fileNames, maxStoredSize(request.options.format));
  const std::vector<PlannedFile>& list = gathered.files;
  if (list.empty()) {
    console.error("%sNo files to compress, no archive created.\n", skippedInputsLine(gathered.skipped).c_str());
    return result;
  }
  const char* archiveName = request.archiveName.c_str();
  // A negative `outputFd` means that the archive is a file to be made under `archiveName`. Looking
  // now spares adding the inputs when the name is taken; one taken later shows up as NameTaken
  // from commit().
  if (request.outputFd < 0 && pathExists(request.archiveName)) {
    console.error("Cannot create archive: %s\n", archiveName);
    return result;
  }
  std::vector<std::unique_ptr<DiskEntry>> readers;
  for (const PlannedFile& file : list) {
    // Allocated one by one, so the addresses passed to writer.add() hold while the vector grows.
    readers.push_back(std::make_unique<DiskEntry>(file));
    if (Result added = writer.add(file.name, *readers.back()); !added) {
      console.error("%s: ", file.name.c_str());
      if (added.status() == Status::TooLarge) {
        console.error(request.options.format >= 2 ? "would pass the size limit of an archive, no archive created\n"
                                                  : "would pass the 2 GB limit of an archive, no archive created\n");
        return result;
      }
      readers.back()->explainChange(console);
      return result;
    }
  }
  std::optional<ArchiveFile> archive;
  if (request.outputFd < 0) {
    archive.emplace(request.archiveName);
    if (!archive->created()) {
      console.error("Cannot create archive: %s\n", archiveName);
      return result;
    }
    // The sink writes straight to the descriptor, so bytes still in the stdio buffer would
    // otherwise land after the sink's.
    std::fflush(archive->stream());
  }
  CountingSink sink(request.outputFd >= 0 ? request.outputFd : platform::descriptorOf(archive->stream()));
  const Result finished = writer.finish(sink);
  memoryBytes = writer.memoryBytes();
  if (!finished) {
    switch (finished.status()) {
      case Status::InputChanged: {
        const EntryInfo* entry = writer.failedEntry();
        // An unfinished EntryBegin line already carries the name, so it is added only when there
        // is none.
        if (!linePending && entry != nullptr) console.error("%s: ", entry->name.c_str());
        for (std::size_t i = 0; i < list.size(); ++i) {
          // `readers` was filled in the order of `list`, so one index serves both.
          if (entry != nullptr && list[i].name == entry->name) readers[i]->explainChange(console);
        }
        return result;
      }
      case Status::WriteFailed:
        console.error("\nCannot write archive %s, no archive created\n", archiveName);
        return result;
      default: return failed(finished);
    }
  }
  for (const PlannedFile& file : list) result.totalInput += file.size;
  switch (archive ? archive->commit() : CommitResult::Done) {
    case ArchiveFile::CommitResult::Done: break;
    case ArchiveFile::CommitResult::NameTaken: console.error("Cannot create archive: %s\n", archiveName); return result;
    case ArchiveFile::CommitResult::WriteFailed:
      console.error("Cannot write archive %s, no archive created\n", archiveName);
      return result;
  }
  result.archiveBytes = sink.written();
  // The archive of the others is written, but a run that dropped an input
  // did not do all it was asked.
  result.skippedInputs = gathered.skipped;
  result.exitCode = gathered.skipped > 0 ? 1 : 0;
  result.printStatistics = true;
  return result;
}

}  // namespace korvanth
