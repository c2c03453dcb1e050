#include "driver/file_gathering.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <span>
#include <utility>

#include "driver/input_file.h"
#include "driver/archive/stored_names.h"
#include "platform/posix.h"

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
    case InputFile::Status::NotRegular: std::printf("%s: not a regular file, skipping\n", given.c_str()); return false;
    case InputFile::Status::ReadError: std::printf("Cannot read file, skipping: %s\n", given.c_str()); return false;
    case InputFile::Status::TooLarge:
      std::printf("File would pass the 2 GB limit of an archive, skipping: %s\n", given.c_str());
      return false;
  }
  return false;
}

// The names in a folder but "." and "..", sorted byte by byte; false when
// the folder cannot be read to its end.
bool listFolder(const std::string& path, std::vector<std::string>& entries) {
  if (!platform::listFolder(path, entries)) return false;
  std::sort(entries.begin(), entries.end());
  return true;
}

std::string joinPath(const std::string& folder, const std::string& entry) {
  if (folder.ends_with('/')) return folder + entry;
  return folder + '/' + entry;
}

// A file's size and text flags, or why it cannot be read.
struct Measured {
  InputFile::Status status = InputFile::Status::NotFound;
  std::int64_t size = 0;
  int flags = 0;
};

// One run of gathering: the files kept so far, the names and files they
// came from (so that none is packed twice), and the count of inputs
// dropped.
class Gathering {
 public:
  explicit Gathering(std::int64_t sizeLimit) : sizeLimit_(sizeLimit) {}

  // A name given, or found in a folder being walked.
  void take(const std::string& path) {
    const NameForStorage stored = nameForStorage(path);
    if (!storable(stored, path)) return skip();
    const std::string folded = foldedName(stored.name);
    if (const auto same = names_.find(folded); same != names_.end()) return skipSame(path, same->second);
    const PathLook look = lookAtPath(path);
    switch (look.kind) {
      case PathLook::Kind::Missing: std::printf("File not found, skipping: %s\n", path.c_str()); return skip();
      case PathLook::Kind::Link: std::printf("%s: symbolic link, skipping\n", path.c_str()); return skip();
      case PathLook::Kind::Other: std::printf("%s: not a regular file, skipping\n", path.c_str()); return skip();
      case PathLook::Kind::Folder: return walk(path);
      case PathLook::Kind::Regular: break;
    }
    if (const auto same = files_.find({look.device, look.inode}); same != files_.end())
      return skipSame(path, same->second);
    // What is left of the limit; a file that does not fit is not even opened.
    const Measured file = measure(path, look.size, sizeLimit_ - total_);
    if (!readable(file.status, path)) return skip();
    if (stored.strippedSlashes && !toldStripped_) {
      std::printf("Removing leading \"/\" from stored names\n");
      toldStripped_ = true;
    }
    total_ += file.size;
    names_.emplace(folded, stored.name);
    files_.emplace(std::make_pair(look.device, look.inode), stored.name);
    result_.files.push_back({path, stored.name, file.size, file.flags});
  }

  GatheredFiles result() && { return std::move(result_); }

 private:
  void skip() { ++result_.skipped; }

  void skipSame(const std::string& path, const std::string& kept) {
    std::printf("%s: same file as %s, skipping\n", path.c_str(), kept.c_str());
    skip();
  }

  // The entries of a folder in sorted order, each sub-folder's in its place.
  void walk(const std::string& path) {
    std::vector<std::string> entries;
    if (!listFolder(path, entries)) {
      std::printf("%s: cannot read folder, skipping\n", path.c_str());
      return skip();
    }
    for (const std::string& entry : entries) take(joinPath(path, entry));
  }

  // A regular file is measured by its size and read for one byte, so that
  // no file is read whole here (the archive writer reads the text
  // detection's samples). One that shows no size yet yields a byte is a
  // file of /proc, which shows none whatever it holds, and is not regular
  // in the sense that matters here.
  Measured measure(const std::string& path, std::int64_t size, std::int64_t maxBytes) const {
    if (size > maxBytes) return {InputFile::Status::TooLarge};
    DiskInput input(path, size);
    if (!input.opened()) return {InputFile::Status::NotFound};
    if (!input.regular()) return {InputFile::Status::NotRegular};
    std::uint8_t probe = 0;
    const std::size_t got = input.readAt(0, std::span<std::uint8_t>(&probe, 1));
    if (input.readFailed()) return {InputFile::Status::ReadError};
    if (size == 0 && got != 0) return {InputFile::Status::NotRegular};
    return {InputFile::Status::Read, size, 0};
  }

  const std::int64_t sizeLimit_;
  std::int64_t total_ = 0;
  bool toldStripped_ = false;
  std::map<std::string, std::string> names_;  // folded name -> stored name
  std::map<std::pair<std::uint64_t, std::uint64_t>, std::string> files_;  // device and inode -> stored name
  GatheredFiles result_;
};

}  // namespace

GatheredFiles gatherFiles(const std::vector<std::string>& names, std::int64_t sizeLimit) {
  Gathering gathering(sizeLimit);
  for (const std::string& given : names) gathering.take(given);
  return std::move(gathering).result();
}

std::string skippedInputsLine(int skipped) {
  if (skipped <= 0) return {};
  return std::to_string(skipped) + (skipped == 1 ? " input skipped\n" : " inputs skipped\n");
}

}  // namespace korvanth
