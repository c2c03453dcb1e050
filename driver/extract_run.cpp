#include "driver/extract_run.h"

#include <sys/stat.h>

#include <memory>
#include <optional>
#include <vector>

#include "driver/console.h"
#include "driver/output_file.h"
#include "driver/stored_names.h"
#include "korvanth/korvanth.hpp"

namespace korvanth {

namespace {

// An extracted file: written under its name's rules (see OutputFile) and
// removed unless it is committed.
class FileTarget final : public EntryTarget {
 public:
  FileTarget(const std::string& name, bool& nameTaken)
      : output_(std::make_unique<OutputFile>(name)), nameTaken_(nameTaken) {}
  OutputFile::Status status() const { return output_->status(); }
  bool write(std::span<const std::uint8_t> bytes) override {
    return std::fwrite(bytes.data(), 1, bytes.size(), output_->stream()) == bytes.size();
  }
  Result commit() override {
    switch (output_->commit()) {
      case CommitResult::Done: return {};
      case CommitResult::NameTaken: nameTaken_ = true; return {Status::WriteFailed, "name taken meanwhile"};
      case CommitResult::WriteFailed: break;
    }
    return {Status::WriteFailed, "cannot write"};
  }
  void discard() override { output_.reset(); }

 private:
  std::unique_ptr<OutputFile> output_;
  bool& nameTaken_;
};

}  // namespace

RunResult extractArchive(const ExtractRequest& request, std::int64_t& memoryBytes) {
  RunResult result;
  result.exitCode = 1;
  const char* archiveName = request.archiveName.c_str();
  FileSource source(request.archiveFd);
  bool skipped = false;
  bool stoppedOnExisting = false;
  bool nameTaken = false;
  std::string currentName;
  std::string writeFailedName;
  std::int64_t damagedEntries = 0;
  std::unique_ptr<FileTarget> file;
  MemoryTarget memory;
  bool toMemory = false;
  ReaderOptions options;
  options.dictionaryPath = request.dictionaryPath;
  std::optional<Console> ownConsole;
  if (request.console == nullptr) ownConsole.emplace(Console::outputIsTerminal(), false);
  Console& console = request.console != nullptr ? *request.console : *ownConsole;
  const auto onEvent = [&](const Event& event) {
    console.event(event);
    switch (event.kind) {
      case Event::Kind::EntryBegin:
        currentName = event.entry->name;
        console.line("%10lld %s: ", static_cast<long long>(event.entry->size), event.entry->name.c_str());
        result.totalInput += event.entry->size;
        break;
      case Event::Kind::EntryEnd:
        if (event.status == Status::ChecksumMismatch || event.status == Status::Damaged) {
          console.error("damaged (checksum mismatch)\n");
          ++damagedEntries;
        } else if (event.status == Status::WriteFailed) {
          writeFailedName = event.entry->name;
        } else if (file || toMemory) {
          if (toMemory && request.memoryTarget) {
            request.memoryTarget({event.entry->size, event.entry->name}, memory.bytes());
          }
          console.line("extracted\n");
        }
        file.reset();
        toMemory = false;
        break;
      default: break;
    }
  };
  ArchiveReader reader(source, options, onEvent);
  const auto finishWith = [&](const Result& failure) {
    memoryBytes = reader.memoryBytes();
    result.failure = failure;
    return result;
  };
  if (source.size() < 0) {
    // A folder holds nothing an archive could begin with; a pipe or a device
    // cannot be read by position as an archive must be.
    struct stat info {};
    if (fstat(request.archiveFd, &info) == 0 && S_ISDIR(info.st_mode)) {
      std::printf("Archive file %s not in Korvanth format\n", archiveName);
    } else {
      std::printf("Archive file %s: not a regular file\n", archiveName);
    }
    return result;
  }
  if (Result prepared = reader.prepare(); !prepared) return finishWith(prepared);
  memoryBytes = reader.memoryBytes();
  if (Result opened = reader.open(); !opened) {
    switch (opened.status()) {
      case Status::NotAnArchive: std::printf("Archive file %s not in Korvanth format\n", archiveName); return result;
      case Status::Damaged:
      case Status::ReadFailed:
        if (opened.message().rfind("File is corrupted", 0) == 0) return finishWith(opened);
        std::printf("Archive file %s is damaged: %s\n", archiveName, opened.message().c_str());
        return result;
      default: return finishWith(opened);
    }
  }
  const ArchiveInfo& info = reader.info();
  std::printf("Extracting archive Vantor -%d%s %s ...\n", info.level, info.executableFilter ? "e" : "", archiveName);
  if (!info.hasChecks) std::printf("Archive %s carries no checks: damage may go unnoticed\n", archiveName);

  const Result extracted = reader.extract([&](const EntryInfo& entry) {
    if (!isSafeToExtract(entry.name)) {
      console.error("unsafe name, skipping...\n");
      skipped = true;
      return EntryChoice::discard();
    }
    if (request.memoryTarget) {
      memory.bytes().clear();
      toMemory = true;
      return EntryChoice::write(memory);
    }
    file = std::make_unique<FileTarget>(entry.name, nameTaken);
    switch (file->status()) {
      case OutputFile::Status::Created: return EntryChoice::write(*file);
      case OutputFile::Status::Exists:
        console.error("Error: File %s already exists\n", entry.name.c_str());
        file.reset();
        stoppedOnExisting = true;
        return EntryChoice::stop();
      case OutputFile::Status::Failed: break;
    }
    console.error("cannot create, skipping...\n");
    file.reset();
    skipped = true;
    return EntryChoice::discard();
  });
  memoryBytes = reader.memoryBytes();
  if (stoppedOnExisting) return result;
  if (nameTaken) {
    std::printf("Error: File %s already exists\n", writeFailedName.c_str());
    return result;
  }
  if (!writeFailedName.empty()) {
    std::printf("cannot write %s, file removed\n", writeFailedName.c_str());
    return result;
  }
  if (!extracted) {
    switch (extracted.status()) {
      case Status::ChecksumMismatch: break;
      case Status::WriteFailed:
        std::printf("cannot write %s, file removed\n", currentName.c_str());
        return result;
      case Status::Damaged:
        if (extracted.message().rfind("File is corrupted", 0) == 0) return finishWith(extracted);
        std::printf("Error: archive %s is damaged or truncated\n", archiveName);
        return result;
      case Status::DictionaryMismatch:
        std::printf("Archive %s was made with another dictionary than %s, nothing extracted\n", archiveName,
                    request.dictionaryPath.c_str());
        return result;
      default: return finishWith(extracted);
    }
  }
  if (damagedEntries > 0) {
    std::printf("%lld file(s) damaged and removed\n", static_cast<long long>(damagedEntries));
    return result;
  }
  result.archiveBytes = reader.consumedBytes();
  result.exitCode = skipped ? 1 : 0;
  result.printStatistics = true;
  return result;
}

}  // namespace korvanth
