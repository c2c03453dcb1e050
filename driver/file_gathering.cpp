#include "driver/file_gathering.h"

#include <cstdio>

#include "driver/input_file.h"
#include "driver/stored_names.h"

namespace korvanth {

namespace {

// Says why a name cannot be stored; true when it can.
bool storable(const NameForStorage& stored, const std::string& given) {
  using Verdict = NameForStorage::Verdict;
  switch (stored.verdict) {
    case Verdict::Stored: return true;
    case Verdict::Empty: std::printf("No name left to store, skipping: %s\n", given.c_str()); return false;
    case Verdict::ControlByte:
      std::printf("Name with control characters cannot be stored, skipping: %s\n", given.c_str());
      return false;
    case Verdict::ParentComponent:
      std::printf("Name with \"..\" not stored, skipping: %s\n", given.c_str());
      return false;
  }
  return false;
}

// Says why a file cannot be read; true when it was.
bool readable(InputFile::Status status, const std::string& given) {
  switch (status) {
    case InputFile::Status::Read: return true;
    case InputFile::Status::NotFound: std::printf("File not found, skipping: %s\n", given.c_str()); return false;
    case InputFile::Status::Folder: std::printf("Is a folder, skipping: %s\n", given.c_str()); return false;
    case InputFile::Status::ReadError: std::printf("Cannot read file, skipping: %s\n", given.c_str()); return false;
    case InputFile::Status::TooLarge:
      std::printf("File would pass the 2 GB limit of an archive, skipping: %s\n", given.c_str());
      return false;
  }
  return false;
}

// A file's size and text flags, or why it cannot be read.
struct Measured {
  InputFile::Status status = InputFile::Status::NotFound;
  std::int64_t size = 0;
  int flags = 0;
};

// A regular file is measured by its size and judged by the samples the
// detection reads, so that no file is read whole here; anything else (a
// pipe, a file of /proc that shows no size) is read whole.
Measured measure(const std::string& given, std::int64_t maxBytes) {
  const std::int64_t size = regularFileSize(given);
  if (size > 0) {
    if (size > maxBytes) return {InputFile::Status::TooLarge};
    DiskInput input(given, size);
    if (!input.opened()) return {InputFile::Status::NotFound};
    if (input.regular()) {
      std::uint8_t first = 0;
      input.readAt(0, std::span(&first, 1));
      if (input.readFailed()) return {InputFile::Status::ReadError};
      return {InputFile::Status::Read, input.size(), 0};
    }
  }
  const InputFile whole = readInputFile(given, maxBytes);
  if (whole.status != InputFile::Status::Read) return {whole.status};
  return {InputFile::Status::Read, static_cast<std::int64_t>(whole.bytes.size()), 0};
}

}  // namespace

std::vector<PlannedFile> gatherFiles(const std::vector<std::string>& names, std::int64_t sizeLimit) {
  std::vector<PlannedFile> list;
  std::int64_t total = 0;
  bool toldStripped = false;
  for (const std::string& given : names) {
    const NameForStorage stored = nameForStorage(given);
    if (!storable(stored, given)) continue;
    // What is left of the limit; a file that does not fit is not even read.
    const Measured file = measure(given, sizeLimit - total);
    if (!readable(file.status, given)) continue;
    if (stored.strippedSlashes && !toldStripped) {
      std::printf("Removing leading \"/\" from stored names\n");
      toldStripped = true;
    }
    total += file.size;
    list.push_back({given, stored.name, file.size, file.flags});
  }
  return list;
}

}  // namespace korvanth
