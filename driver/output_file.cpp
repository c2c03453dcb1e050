#include "driver/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace korvanth {

namespace {

using Slot = InterruptCleanup::Slot;

// Permissions of a new file or folder before the user's mask applies.
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kNewFolderMode = 0777;
// Longest real name used in a temporary name; longer ones would push the
// temporary name past the file system's limit of 255 bytes.
constexpr std::size_t kMaxTemporaryBase = 200;
constexpr const char* kLongNameBase = "korvanth";
// Names tried before the creation of a temporary file gives up; only other
// files of the very same names make one try fail.
constexpr int kTemporaryAttempts = 64;
constexpr int kSuffixLength = 6;

// Opens the folder that is to hold `name`, creating the missing folders on
// the way, one component at a time and without following a link, so that
// a link already standing in the current folder cannot lead the file
// elsewhere. Returns -1 when a component is not a folder or cannot be made.
int openParentFolder(const std::string& name) {
  const bool absolute = !name.empty() && name.front() == '/';
  int folder = open(absolute ? "/" : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  std::size_t start = absolute ? 1 : 0;
  for (std::size_t slash = name.find('/', start); folder >= 0 && slash != std::string::npos;
       start = slash + 1, slash = name.find('/', start)) {
    const std::string component = name.substr(start, slash - start);
    if (component.empty()) continue;
    if (mkdirat(folder, component.c_str(), kNewFolderMode) != 0 && errno != EEXIST) {
      close(folder);
      return -1;
    }
    const int next = openat(folder, component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    close(folder);
    folder = next;
  }
  return folder;
}

std::string leafOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string folderPrefixOf(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

bool existsIn(int folder, const std::string& leaf) {
  struct stat info {};
  return fstatat(folder, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0;
}

// Six letters or digits, different on every call. The names need not be
// unguessable: the file is made exclusively and never through a link, so
// a name taken by someone else only costs another try.
std::string randomSuffix() {
  static constexpr char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    bits = (static_cast<std::uint64_t>(now.tv_nsec) << 20) ^ static_cast<std::uint64_t>(now.tv_sec) ^
           (static_cast<std::uint64_t>(getpid()) << 40) ^ reinterpret_cast<std::uintptr_t>(&bits);
    bits *= 0x9E3779B97F4A7C15ull;
  }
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
    const int fd = openat(folder, candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                          kNewFileMode);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return nullptr;
    }
    std::FILE* file = fdopen(fd, "wb");
    if (file == nullptr) {
      close(fd);
      unlinkat(folder, candidate.c_str(), 0);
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
  unlinkat(folder, temporaryLeaf.c_str(), 0);
  InterruptCleanup::untrack(slot);
  temporaryLeaf.clear();
}

// Renames within `folder` without replacing anything that exists at `to`.
int renameNoReplace(int folder, const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  // The file system cannot refuse by itself: a hard link can, and where
  // links are not supported either, a last check must do.
  if (linkat(folder, from, folder, to, 0) == 0) return unlinkat(folder, from, 0);
  if (errno == EEXIST) return -1;
  struct stat info {};
  if (fstatat(folder, to, &info, AT_SYMLINK_NOFOLLOW) == 0) {
    errno = EEXIST;
    return -1;
  }
  return renameat(folder, from, folder, to);
}

// Flushes and closes the file, checking every step, and renames it to its
// real name. With `durable`, the data reaches the disk before the rename.
CommitResult commitTemporary(int folder, std::FILE*& file, std::string& temporaryLeaf, const std::string& leaf,
                             bool durable, Slot slot) {
  if (file == nullptr) return CommitResult::WriteFailed;
  const bool written = std::fflush(file) == 0 && !std::ferror(file) && (!durable || fsync(fileno(file)) == 0);
  const bool closed = std::fclose(file) == 0;
  file = nullptr;
  if (!written || !closed) {
    removeTemporary(folder, file, temporaryLeaf, slot);
    return CommitResult::WriteFailed;
  }
  const InterruptCleanup::Hold hold;
  if (renameNoReplace(folder, temporaryLeaf.c_str(), leaf.c_str()) != 0) {
    const CommitResult failure = errno == EEXIST ? CommitResult::NameTaken : CommitResult::WriteFailed;
    removeTemporary(folder, file, temporaryLeaf, slot);
    return failure;
  }
  InterruptCleanup::untrack(slot);
  temporaryLeaf.clear();
  return CommitResult::Done;
}

}  // namespace

bool pathExists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

OutputFile::OutputFile(std::string name) : name_(std::move(name)), leaf_(leafOf(name_)) {
  if (pathExists(name_)) {
    status_ = Status::Exists;
    return;
  }
  if (leaf_.empty()) return;
  folder_ = openParentFolder(name_);
  if (folder_ < 0) return;
  // A name the folder cannot hold fails now, not only at the commit.
  const long longestName = fpathconf(folder_, _PC_NAME_MAX);
  if (longestName > 0 && leaf_.size() > static_cast<std::size_t>(longestName)) return;
  if (existsIn(folder_, leaf_)) {
    status_ = Status::Exists;
    return;
  }
  file_ = createTemporary(folder_, leaf_, Slot::Extracted, temporaryLeaf_);
  if (file_ != nullptr) status_ = Status::Created;
}

OutputFile::~OutputFile() {
  discard();
  if (folder_ >= 0) close(folder_);
}

std::string OutputFile::temporaryName() const {
  return temporaryLeaf_.empty() ? std::string() : folderPrefixOf(name_) + temporaryLeaf_;
}

CommitResult OutputFile::commit() {
  // Extracted files are not synced one by one: the archive still holds
  // them, and a sync per file would make archives of many small files
  // slow to unpack.
  return commitTemporary(folder_, file_, temporaryLeaf_, leaf_, false, Slot::Extracted);
}

void OutputFile::discard() { removeTemporary(folder_, file_, temporaryLeaf_, Slot::Extracted); }

ArchiveFile::ArchiveFile(std::string archiveName)
    : archiveName_(std::move(archiveName)), folderPrefix_(folderPrefixOf(archiveName_)), leaf_(leafOf(archiveName_)) {
  folder_ = open(folderPrefix_.empty() ? "." : folderPrefix_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_ < 0 || leaf_.empty()) return;
  file_ = createTemporary(folder_, leaf_, Slot::Archive, temporaryLeaf_);
}

ArchiveFile::~ArchiveFile() {
  discard();
  if (folder_ >= 0) close(folder_);
}

std::string ArchiveFile::temporaryName() const {
  return temporaryLeaf_.empty() ? std::string() : folderPrefix_ + temporaryLeaf_;
}

CommitResult ArchiveFile::commit() {
  // The archive is synced before it gets its name: once it stands there,
  // the user may delete the files it holds.
  return commitTemporary(folder_, file_, temporaryLeaf_, leaf_, true, Slot::Archive);
}

void ArchiveFile::discard() { removeTemporary(folder_, file_, temporaryLeaf_, Slot::Archive); }

}  // namespace korvanth
