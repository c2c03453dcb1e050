#include "driver/output_file.h"

#include <cstdint>
#include <utility>

namespace korvanth {

namespace {

using Slot = InterruptCleanup::Slot;

// Permissions of a new file or folder before the user's mask applies.
constexpr unsigned kNewFileMode = 0666;
constexpr unsigned kNewFolderMode = 0777;
// Longest real name used in a temporary name; longer ones would push the
// temporary name past the file system's limit of 255 bytes.
constexpr std::size_t kMaxTemporaryBase = 200;
constexpr const char* kLongNameBase = "korvanth";
// Names tried before the creation of a temporary file gives up; only other
// files of the very same names make one try fail.
constexpr int kTemporaryAttempts = 64;
constexpr int kSuffixLength = 6;

std::string leafOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string folderPrefixOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

// Six letters or digits, different on every call. The names need not be
// unguessable: the file is made exclusively and never through a link, so
// a name taken by someone else only costs another try.
std::string randomSuffix() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uint64_t bits = platform::randomBits();
  std::string suffix;
  for (int i = 0; i < kSuffixLength; ++i, bits /= sizeof kLetters - 1) suffix += kLetters[bits % (sizeof kLetters - 1)];
  return suffix;
}

// Creates ".<leaf>.XXXXXX" in `folder`, exclusively and without following a
// link, and has an interruption remove it from then on. Returns the open
// file and its name in `temporaryLeaf`, or nullptr.
std::FILE* createTemporary(int folder, const std::string& leaf, Slot slot, std::string& temporaryLeaf) {
  const std::string base = "." + (leaf.size() > kMaxTemporaryBase ? std::string(kLongNameBase) : leaf) + ".";
  for (int attempt = 0; attempt < kTemporaryAttempts; ++attempt) {
    const std::string candidate = base + randomSuffix();
    const InterruptCleanup::Hold hold;
    platform::Created created = platform::createExclusiveAt(folder, candidate, kNewFileMode);
    if (!created.file.valid()) {
      if (created.nameTaken) continue;
      return nullptr;
    }
    std::FILE* file = platform::streamOn(std::move(created.file), "wb");
    if (file == nullptr) {
      platform::removeAt(folder, candidate.c_str());
      return nullptr;
    }
    InterruptCleanup::track(slot, folder, candidate.c_str());
    temporaryLeaf = candidate;
    return file;
  }
  return nullptr;
}

// Closes (when still open) and removes the temporary file.
void removeTemporary(int folder, std::FILE*& file, std::string& temporaryLeaf, Slot slot) {
  if (file != nullptr) {
    std::fclose(file);
    file = nullptr;
  }
  if (temporaryLeaf.empty()) return;
  const InterruptCleanup::Hold hold;
  platform::removeAt(folder, temporaryLeaf.c_str());
  InterruptCleanup::untrack(slot);
  temporaryLeaf.clear();
}

// Flushes and closes the file, checking every step, and renames it to its
// real name. With `durable`, the data reaches the disk before the rename.
CommitResult commitTemporary(int folder, std::FILE*& file, std::string& temporaryLeaf, const std::string& leaf,
                             bool durable, Slot slot) {
  if (file == nullptr) return CommitResult::WriteFailed;
  const bool written = std::fflush(file) == 0 && !std::ferror(file) &&
                       (!durable || platform::syncFile(platform::descriptorOf(file)));
  const bool closed = std::fclose(file) == 0;
  file = nullptr;
  if (!written || !closed) {
    removeTemporary(folder, file, temporaryLeaf, slot);
    return CommitResult::WriteFailed;
  }
  const InterruptCleanup::Hold hold;
  const platform::RenameResult renamed = platform::renameNoReplaceAt(folder, temporaryLeaf.c_str(), leaf.c_str());
  if (renamed != platform::RenameResult::Done) {
    const CommitResult failure =
        renamed == platform::RenameResult::NameTaken ? CommitResult::NameTaken : CommitResult::WriteFailed;
    removeTemporary(folder, file, temporaryLeaf, slot);
    return failure;
  }
  InterruptCleanup::untrack(slot);
  temporaryLeaf.clear();
  return CommitResult::Done;
}

}  // namespace

bool pathExists(const std::string& path) {
  return platform::pathFacts(path).kind != platform::FileFacts::Kind::Missing;
}

OutputFile::OutputFile(std::string name) : name_(std::move(name)), leaf_(leafOf(name_)) {
  if (pathExists(name_)) {
    status_ = Status::Exists;
    return;
  }
  if (leaf_.empty()) return;
  // The missing folders on the way are created, and no link at any folder
  // is followed, so that a link already standing in the current folder
  // cannot lead the file elsewhere.
  folder_ = platform::openParentFolder(name_, kNewFolderMode);
  if (!folder_.valid()) return;
  // A name the folder cannot hold fails now, not only at the commit.
  const long longestName = platform::longestNameIn(folder_.get());
  if (longestName > 0 && leaf_.size() > static_cast<std::size_t>(longestName)) return;
  if (platform::factsAt(folder_.get(), leaf_).kind != platform::FileFacts::Kind::Missing) {
    status_ = Status::Exists;
    return;
  }
  file_ = createTemporary(folder_.get(), leaf_, Slot::Extracted, temporaryLeaf_);
  if (file_ != nullptr) status_ = Status::Created;
}

OutputFile::~OutputFile() { discard(); }

std::string OutputFile::temporaryName() const {
  return temporaryLeaf_.empty() ? std::string() : folderPrefixOf(name_) + temporaryLeaf_;
}

CommitResult OutputFile::commit() {
  // Extracted files are not synced one by one: the archive still holds
  // them, and a sync per file would make archives of many small files
  // slow to unpack.
  return commitTemporary(folder_.get(), file_, temporaryLeaf_, leaf_, false, Slot::Extracted);
}

void OutputFile::discard() { removeTemporary(folder_.get(), file_, temporaryLeaf_, Slot::Extracted); }

ArchiveFile::ArchiveFile(std::string archiveName)
    : archiveName_(std::move(archiveName)), folderPrefix_(folderPrefixOf(archiveName_)), leaf_(leafOf(archiveName_)) {
  folder_ = platform::openFolder(folderPrefix_.empty() ? "." : folderPrefix_);
  if (!folder_.valid() || leaf_.empty()) return;
  file_ = createTemporary(folder_.get(), leaf_, Slot::Archive, temporaryLeaf_);
}

ArchiveFile::~ArchiveFile() { discard(); }

std::string ArchiveFile::temporaryName() const {
  return temporaryLeaf_.empty() ? std::string() : folderPrefix_ + temporaryLeaf_;
}

CommitResult ArchiveFile::commit() {
  // The archive is synced before it gets its name: once it stands there,
  // the user may delete the files it holds.
  return commitTemporary(folder_.get(), file_, temporaryLeaf_, leaf_, true, Slot::Archive);
}

void ArchiveFile::discard() { removeTemporary(folder_.get(), file_, temporaryLeaf_, Slot::Archive); }

}  // namespace korvanth
