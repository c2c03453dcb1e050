// The small pieces of the public interface: status texts, the default
// dictionary, sinks, sources and the one-shot calls.
#include <cstring>

#include "driver/archive/session.h"
#include "text/file_content.h"
#include "korvanth/korvanth.hpp"
#include "platform/posix.h"
#include "text/text_transform.h"

#ifndef KORVANTH_INSTALLED_DICTIONARY
#define KORVANTH_INSTALLED_DICTIONARY ""
#endif

namespace korvanth {

// The switch has no default, so compilers can warn when a new Status lacks a text; the last return
// serves values outside the enum.
const char* statusText(Status status) {
  switch (status) {
    case Status::Ok: return "ok";
    case Status::InvalidArgument: return "invalid argument";
    case Status::NotAnArchive: return "not a Korvanth archive";
    case Status::Damaged: return "damaged archive";
    case Status::ChecksumMismatch: return "checksum mismatch";
    case Status::DictionaryMismatch: return "archive made with another dictionary";
    case Status::DictionaryUnreadable: return "dictionary cannot be read";
    case Status::BadCodeword: return "codeword names no dictionary word";
    case Status::OutOfMemory: return "out of memory";
    case Status::ReadFailed: return "read failed";
    case Status::InputChanged: return "input changed while it was packed";
    case Status::WriteFailed: return "write failed";
    case Status::TooLarge: return "larger than an archive can hold";
    case Status::Stopped: return "stopped by the caller";
  }
  return "unknown status";
}

std::string defaultDictionaryPath() {
  const std::string installed = KORVANTH_INSTALLED_DICTIONARY;
  // The installed path is used only if a regular file is there now; otherwise the one beside the
  // executable is returned, without a check that it exists.
  if (!installed.empty() && platform::targetFacts(installed).kind == platform::FileFacts::Kind::Regular) {
    return installed;
  }
  return TextTransform::dictionaryPathBesideExecutable();
}

std::int64_t startupMemoryBytes() { return sessionStartupBytes(); }

bool MemorySink::write(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return true;
}

bool FileSink::write(std::span<const std::uint8_t> bytes) {
  // A short count is a failure. Success only means that stdio took the bytes, since they may still
  // sit in the buffer of `file_`.
  return std::fwrite(bytes.data(), 1, bytes.size(), file_) == bytes.size();
}

bool MemoryTarget::write(std::span<const std::uint8_t> bytes) {
  bytes_.insert(bytes_.end(), bytes.begin(), bytes.end());
  return true;
}

std::size_t MemorySource::readAt(std::int64_t offset, std::span<std::uint8_t> into) {
  // A negative offset reads as nothing, like a position past the end.
  if (offset < 0) return 0;
  MemoryContent content(bytes_);
  return content.readAt(offset, into);
}

FileSource::FileSource(int fd) : fd_(fd) {
  const platform::FileFacts facts = platform::fileFacts(fd_);
  // Pipes, devices and other things that are not regular files get size -1.
  size_ = facts.kind == platform::FileFacts::Kind::Regular ? facts.size : -1;
}

std::size_t FileSource::readAt(std::int64_t offset, std::span<std::uint8_t> into) {
  // A short count alone does not tell the end of the file from an error; `failed_` records the
  // error.
  return platform::readAt(fd_, offset, into, failed_);
}

// Packs `input` as the only entry of a new archive. `archive` is assigned after the writer has
// finished, so a failure leaves its old contents in place.
Result compress(std::span<const std::uint8_t> input, std::string_view name, const Options& options,
                std::vector<std::uint8_t>& archive) {
  ArchiveWriter writer(options);
  if (Result added = writer.add(std::string(name), input); !added) return added;
  MemorySink sink;
  if (Result finished = writer.finish(sink); !finished) return finished;
  archive = std::move(sink.bytes());
  return {};
}

// The reverse of compress, for archives of exactly one entry. `output` and `name` are set only
// once extraction has succeeded, so a damaged archive does not leave partial bytes in them.
Result decompress(std::span<const std::uint8_t> archive, std::vector<std::uint8_t>& output, std::string* name,
                  const ReaderOptions& options) {
  MemorySource source(archive);
  ArchiveReader reader(source, options);
  // Opened explicitly because the entry count has to be known before anything is decoded.
  if (Result opened = reader.open(); !opened) return opened;
  if (reader.info().entries.size() != 1) return {Status::InvalidArgument, "the archive does not hold exactly one entry"};
  MemoryTarget target;
  // One target is enough, since the check above leaves a single entry to write.
  if (Result extracted = reader.extract([&](const EntryInfo&) { return EntryChoice::write(target); }); !extracted) {
    return extracted;
  }
  output = std::move(target.bytes());
  if (name != nullptr) *name = reader.info().entries[0].name;
  return {};
}

}  // namespace korvanth
