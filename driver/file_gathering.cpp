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
bool readable(const InputFile& input, const std::string& given) {
  switch (input.status) {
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

}  // namespace

std::vector<PlannedFile> gatherFiles(const std::vector<std::string>& names, const TextTransform& transform,
                                     std::int64_t sizeLimit) {
  std::vector<PlannedFile> list;
  std::int64_t total = 0;
  bool toldStripped = false;
  for (const std::string& given : names) {
    const NameForStorage stored = nameForStorage(given);
    if (!storable(stored, given)) continue;
    // What is left of the limit; a file that does not fit is not even read.
    const InputFile input = readInputFile(given, sizeLimit - total);
    if (!readable(input, given)) continue;
    const auto size = static_cast<std::int64_t>(input.bytes.size());
    if (stored.strippedSlashes && !toldStripped) {
      std::printf("Removing leading \"/\" from stored names\n");
      toldStripped = true;
    }
    total += size;
    insertInCodingOrder(list, {given, stored.name, size, transform.detectTextFlags(input.bytes)});
  }
  return list;
}

}  // namespace korvanth
