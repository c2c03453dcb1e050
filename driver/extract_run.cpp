/*
 * Lists an archive, or decodes it into files, into memory or, when testing, into nothing. In an
 * extraction run the archive reader drives the work: it calls one lambda to choose an entry's
 * target and another with events, and the two share local state by reference, such as the open
 * file, the memory flag and the damage count. The event lambda prints an entry's result and drops
 * its file; a failure that ends the run is sorted out after the extract call returns. Preparing
 * and opening the reader, checking the patterns and entering the folder come first, in that order.
 */
#include "driver/extract_run.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "driver/console.h"
#include "driver/output_file.h"
#include "driver/archive/stored_names.h"
#include "korvanth/korvanth.hpp"
#include "platform/posix.h"
#include "text/text_transform_error.h"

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
    // A short write counts as failure, while an empty span succeeds because 0 equals 0. Success
    // means only that the stream took the bytes, so the commit must still be checked.
    return std::fwrite(bytes.data(), 1, bytes.size(), output_->stream()) == bytes.size();
  }
  Result commit() override {
    switch (output_->commit()) {
      case CommitResult::Done: return {};
      // Both failures carry the same status, so the flag is what lets the run tell a taken name
      // from a write error once this object is gone.
      case CommitResult::NameTaken: nameTaken_ = true; return {Status::WriteFailed, "name taken meanwhile"};
      case CommitResult::WriteFailed: break;
    }
    return {Status::WriteFailed, "cannot write"};
  }
  // Leaves the pointer null, so status, write and commit must not be called afterwards.
  void discard() override { output_.reset(); }

 private:
  std::unique_ptr<OutputFile> output_;
  // Refers to a variable of the run, which must outlive this target.
  bool& nameTaken_;
};

// Takes every byte and keeps none: a tested entry is checked, not written.
class CheckOnlyTarget final : public EntryTarget {
 public:
  bool write(std::span<const std::uint8_t>) override { return true; }
  Result commit() override { return {}; }
  void discard() override {}
};

// True when `name` is selected by one of `patterns` (all when there are
// none); marks each pattern that selects something.
bool selected(const std::string& name, const std::vector<std::string>& patterns, std::vector<bool>& used) {
  if (patterns.empty()) return true;
  bool any = false;
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    // The plain comparison lets a name that itself contains wildcard characters be asked for
    // literally. The loop goes on after a match so that overlapping patterns are all marked: with
    // "a.txt" and "*.txt", the name a.txt marks both.
    if (patterns[i] == name || platform::matchesWildcard(patterns[i], name)) {
      used[i] = true;
      any = true;
    }
  }
  return any;
}

// Makes `folder` (and what is missing above it) and goes there, so that
// extraction's rules apply below it as they do below the current folder.
bool enterFolder(const std::string& folder, Console& console) {
  std::error_code error;
  // The error is not looked at, since what counts is whether a folder stands there afterwards; the
  // check below covers a failed creation as well as a file of that name.
  std::filesystem::create_directories(folder, error);
  if (platform::targetFacts(folder).kind != platform::FileFacts::Kind::Folder) {
    console.error("Cannot extract into %s: not a folder\n", folder.c_str());
    return false;
  }
  // This moves the whole process, so relative paths used later resolve below the new folder. The
  // archive is read through its open descriptor and is not affected.
  if (!platform::changeFolder(folder)) {
    console.error("Cannot extract into %s\n", folder.c_str());
    return false;
  }
  return true;
}

}  // namespace

int listArchive(const std::string& archiveName, int archiveFd) {
  FileSource source(archiveFd);
  if (source.size() < 0) {
    std::printf("Archive file %s: not a regular file\n", archiveName.c_str());
    return 1;
  }
  ArchiveReader reader(source);
  if (Result opened = reader.open(); !opened) {
    if (opened.status() == Status::NotAnArchive) {
      std::printf("Archive file %s not in Korvanth format\n", archiveName.c_str());
    } else {
      std::printf("Archive file %s is damaged: %s\n", archiveName.c_str(), opened.message().c_str());
    }
    return 1;
  }
  const ArchiveInfo& info = reader.info();
  std::int64_t total = 0;
  for (const EntryInfo& entry : info.entries) {
    std::printf("%10lld  %s\n", static_cast<long long>(entry.size), entry.name.c_str());
    total += entry.size;
  }
  // With three entries of 100, 200 and 50 bytes, level 5 and the filter on, the line starts with
  // 350 and "3 files" and shows the level as "-5e (x86 filter)".
  std::printf("%10lld  %zu file%s, format %d, level -%d%s, %s\n", static_cast<long long>(total),
              info.entries.size(), info.entries.size() == 1 ? "" : "s", info.format, info.level,
              info.executableFilter ? "e (x86 filter)" : "", info.hasChecks ? "with checks" : "without checks");
  return 0;
}

RunResult extractArchive(const ExtractRequest& request, std::int64_t& memoryBytes) {
  RunResult result;
  // Failure is the starting assumption, so an early return needs no code of its own; only the end
  // of the function can set 0.
  result.exitCode = 1;
  const char* archiveName = request.archiveName.c_str();
  FileSource source(request.archiveFd);
  bool skipped = false;
  bool stoppedOnExisting = false;
  bool nameTaken = false;
  // A copy, because the name is still needed for the write error message after the entry has
  // ended.
  std::string currentName;
  std::int64_t damagedEntries = 0;
  std::unique_ptr<FileTarget> file;
  MemoryTarget memory;
  bool toMemory = false;
  const bool testing = request.mode == ExtractRequest::Mode::Test;
  CheckOnlyTarget checkOnly;
  std::vector<bool> patternUsed(request.patterns.size(), false);
  bool shown = true;  // the current entry is reported (not one -x leaves out)
  std::int64_t checkedEntries = 0;
  ReaderOptions options;
  options.dictionaryPath = request.dictionaryPath;
  std::optional<Console> ownConsole;
  // Built in place because a console cannot be copied, and declared ahead of the reader so that it
  // outlives the callback that prints through it.
  if (request.console == nullptr) ownConsole.emplace(Console::outputIsTerminal(), false);
  Console& console = request.console != nullptr ? *request.console : *ownConsole;
  const auto onEvent = [&](const Event& event) {
    // An entry -x leaves out is decoded without a word.
    if (event.kind == Event::Kind::EntryBegin) shown = selected(event.entry->name, request.patterns, patternUsed);
    if (shown) console.event(event);
    switch (event.kind) {
      case Event::Kind::EntryBegin:
        currentName = event.entry->name;
        if (shown) console.line("%10lld %s: ", static_cast<long long>(event.entry->size), event.entry->name.c_str());
        result.totalInput += event.entry->size;
        break;
      case Event::Kind::EntryEnd:
        // Nothing is printed for an entry left out. The flag goes back to true so that events
        // between entries reach the console again.
        if (!shown) {
          shown = true;
        } else if (testing && event.status == Status::Ok) {
          console.line("%s\n", event.entry->hasDigest ? "ok" : "decoded");
          ++checkedEntries;
        } else if (event.status == Status::ChecksumMismatch || event.status == Status::Damaged) {
          console.error("damaged (checksum mismatch)\n");
          ++damagedEntries;
        } else if (event.status == Status::Ok && (file || toMemory)) {
          if (toMemory && request.memoryTarget) {
            // The bytes are lent for this call only: the same buffer is cleared for the next
            // entry, so a receiver must copy what it wants to keep.
            request.memoryTarget({event.entry->size, event.entry->name}, memory.bytes());
          }
          console.line("extracted\n");
        }
        // Must come after the test of the pointer above. It destroys the target, and with it a
        // file that was not committed.
        file.reset();
        toMemory = false;
        break;
      default: break;
    }
  };
  ArchiveReader reader(source, options, onEvent);
  // Passes a failure on in the result instead of printing it here; the exit code stays 1.
  const auto finishWith = [&](const Result& failure) {
    memoryBytes = reader.memoryBytes();
    result.failure = failure;
    return result;
  };
  if (source.size() < 0) {
    // A folder holds nothing an archive could begin with; a pipe or a device
    // cannot be read by position as an archive must be.
    if (platform::fileFacts(request.archiveFd).kind == platform::FileFacts::Kind::Folder) {
      console.error("Archive file %s not in Korvanth format\n", archiveName);
    } else {
      console.error("Archive file %s: not a regular file\n", archiveName);
    }
    return result;
  }
  if (Result prepared = reader.prepare(); !prepared) return finishWith(prepared);
  memoryBytes = reader.memoryBytes();
  if (Result opened = reader.open(); !opened) {
    switch (opened.status()) {
      case Status::NotAnArchive: console.error("Archive file %s not in Korvanth format\n", archiveName); return result;
      case Status::Damaged:
      case Status::ReadFailed:
        // This one message is handed to the caller as a failure, while other damage is reported
        // here in a line of its own.
        if (opened.message() == kCorruptedSideStreamMessage) return finishWith(opened);
        console.error("Archive file %s is damaged: %s\n", archiveName, opened.message().c_str());
        return result;
      default: return finishWith(opened);
    }
  }
  const ArchiveInfo& info = reader.info();
  if (!request.patterns.empty()) {
    // A trial pass over the names alone, before anything is decoded. With patterns "*.txt" and
    // "b.bin" and an archive holding only a.txt, the marks end as true and false, so b.bin is
    // reported and the run stops with exit code 1. The loop names every missing pattern before
    // returning.
    std::vector<bool> used(request.patterns.size(), false);
    for (const EntryInfo& entry : info.entries) selected(entry.name, request.patterns, used);
    bool missing = false;
    for (std::size_t i = 0; i < used.size(); ++i) {
      if (!used[i]) {
        console.error("%s: not in archive %s\n", request.patterns[i].c_str(), archiveName);
        missing = true;
      }
    }
    if (missing) return result;
  }
  // The folder is made only for an archive that opened and names what was
  // asked for, so that a run that cannot extract leaves none behind.
  if (!request.directory.empty() && !enterFolder(request.directory, console)) return result;
  if (testing) {
    console.line("Testing archive %s (format %d) ...\n", archiveName, info.format);
    if (!info.hasChecks) console.line("Archive %s carries no checks: only the coded stream itself can be tested\n", archiveName);
  } else {
  console.line("Extracting archive Vantor -%d%s %s ...\n", info.level, info.executableFilter ? "e" : "", archiveName);
  if (!info.hasChecks) console.line("Archive %s carries no checks: damage may go unnoticed\n", archiveName);
  }

  const Result extracted = reader.extract([&](const EntryInfo& entry) {
    if (testing) return EntryChoice::write(checkOnly);
    // Selection is tested before the name, so an entry nobody asked for neither prints a name
    // error nor turns the exit code to 1.
    if (!selected(entry.name, request.patterns, patternUsed)) return EntryChoice::discard();
    if (!isSafeToExtract(entry.name)) {
      console.error("unsafe name, skipping...\n");
      skipped = true;
      return EntryChoice::discard();
    }
    if (request.memoryTarget) {
      // One buffer serves all entries, so the previous entry's bytes have to go first. The flag
      // tells the end event that this entry has its content here.
      memory.bytes().clear();
      toMemory = true;
      return EntryChoice::write(memory);
    }
    // Kept in the outer variable because the target is still written to after this lambda returns;
    // the end event releases it.
    file = std::make_unique<FileTarget>(entry.name, nameTaken);
    switch (file->status()) {
      case OutputFile::Status::Created: return EntryChoice::write(*file);
      case OutputFile::Status::Exists:
        console.error("Error: File %s already exists\n", entry.name.c_str());
        file.reset();
        // An existing file ends the whole run, unlike a name that cannot be created, which costs
        // only its own entry. The flag records that the error has been printed.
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
  // Has to precede the status checks, which could otherwise add a second message for the same
  // stop.
  if (stoppedOnExisting) return result;
  if (!extracted) {
    switch (extracted.status()) {
      // Mismatches were reported and counted entry by entry, so this goes on to the summary below.
      case Status::ChecksumMismatch: break;
      case Status::WriteFailed:
        // Writing the entry failed, or its name was taken while it was written.
        if (nameTaken) {
          console.error("Error: File %s already exists\n", currentName.c_str());
        } else {
          console.error("cannot write %s, file removed\n", currentName.c_str());
        }
        return result;
      case Status::Damaged:
        if (extracted.message() == kCorruptedSideStreamMessage) return finishWith(extracted);
        console.error("Error: archive %s is damaged or truncated\n", archiveName);
        return result;
      case Status::DictionaryMismatch:
        console.error("Archive %s was made with another dictionary than %s, nothing extracted\n", archiveName,
                    request.dictionaryPath.c_str());
        return result;
      default: return finishWith(extracted);
    }
  }
  if (damagedEntries > 0) {
    if (testing) {
      console.error("%lld of %zu files damaged\n", static_cast<long long>(damagedEntries), info.entries.size());
    } else {
      console.error("%lld file(s) damaged and removed\n", static_cast<long long>(damagedEntries));
    }
    return result;
  }
  if (testing) {
    console.line("%lld file%s %s, the coded stream ends where it should\n", static_cast<long long>(checkedEntries),
                checkedEntries == 1 ? "" : "s", info.hasChecks ? "match their checks" : "decoded");
  }
  result.archiveBytes = reader.consumedBytes();
  // A skipped entry does not hold back the statistics but still shows in the exit code: two files
  // extracted and one skipped gives 1.
  result.exitCode = skipped ? 1 : 0;
  result.printStatistics = true;
  return result;
}

}  // namespace korvanth
