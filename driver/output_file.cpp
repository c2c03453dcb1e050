#include "driver/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace korvanth {

namespace {

// Permissions of a new file before the user's mask applies.
constexpr mode_t kNewFileMode = 0666;
constexpr mode_t kNewFolderMode = 0777;
// Longest archive base name used in the temporary name; longer ones would
// push the temporary name past the file system's limit.
constexpr std::size_t kMaxTemporaryBase = 200;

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

mode_t currentUmask() {
  const mode_t mask = umask(0);
  umask(mask);
  return mask;
}

}  // namespace

bool pathExists(const std::string& path) {
  struct stat info {};
  return lstat(path.c_str(), &info) == 0;
}

OutputFile::OutputFile(std::string name) : name_(std::move(name)) {
  if (pathExists(name_)) {
    status_ = Status::Exists;
    return;
  }
  folder_ = openParentFolder(name_);
  if (folder_ < 0) return;
  const std::size_t slash = name_.rfind('/');
  leaf_ = slash == std::string::npos ? name_ : name_.substr(slash + 1);
  const int fd = openat(folder_, leaf_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, kNewFileMode);
  if (fd < 0) {
    status_ = errno == EEXIST ? Status::Exists : Status::Failed;
    return;
  }
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    close(fd);
    unlinkat(folder_, leaf_.c_str(), 0);
    return;
  }
  status_ = Status::Created;
}

OutputFile::~OutputFile() {
  if (status_ == Status::Created && !finished_) {
    if (file_ != nullptr) std::fclose(file_);
    unlinkat(folder_, leaf_.c_str(), 0);
  }
  if (folder_ >= 0) close(folder_);
}

bool OutputFile::finish() {
  if (file_ == nullptr) return false;
  const bool ok = std::fflush(file_) == 0 && !std::ferror(file_);
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  finished_ = ok && closed;
  return finished_;
}

ArchiveFile::ArchiveFile(std::string archiveName) : archiveName_(std::move(archiveName)) {
  const std::size_t slash = archiveName_.rfind('/');
  const std::string folder = slash == std::string::npos ? std::string() : archiveName_.substr(0, slash + 1);
  std::string base = slash == std::string::npos ? archiveName_ : archiveName_.substr(slash + 1);
  if (base.size() > kMaxTemporaryBase) base = "korvanth";
  std::string pattern = folder + "." + base + ".XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  const int fd = mkostemp(buffer.data(), O_CLOEXEC);
  if (fd < 0) return;
  temporaryName_ = buffer.data();
  fchmod(fd, kNewFileMode & ~currentUmask());
  file_ = fdopen(fd, "wb");
  if (file_ == nullptr) {
    close(fd);
    unlink(temporaryName_.c_str());
    temporaryName_.clear();
  }
}

ArchiveFile::~ArchiveFile() {
  if (committed_ || temporaryName_.empty()) return;
  if (file_ != nullptr) std::fclose(file_);
  unlink(temporaryName_.c_str());
}

namespace {

// Renames without replacing anything that exists at `to`.
int renameNoReplace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
  if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
#endif
  // The file system cannot refuse by itself: a hard link can, and where
  // links are not supported either, a last check must do.
  if (link(from, to) == 0) return unlink(from);
  if (errno == EEXIST) return -1;
  struct stat info {};
  if (lstat(to, &info) == 0) {
    errno = EEXIST;
    return -1;
  }
  return std::rename(from, to);
}

}  // namespace

ArchiveFile::CommitResult ArchiveFile::commit() {
  if (file_ == nullptr) return CommitResult::WriteFailed;
  const bool ok = std::fflush(file_) == 0 && !std::ferror(file_) && fsync(fileno(file_)) == 0;
  const bool closed = std::fclose(file_) == 0;
  file_ = nullptr;
  if (!ok || !closed) return CommitResult::WriteFailed;
  if (renameNoReplace(temporaryName_.c_str(), archiveName_.c_str()) != 0) {
    return errno == EEXIST ? CommitResult::NameTaken : CommitResult::WriteFailed;
  }
  committed_ = true;
  return CommitResult::Done;
}

}  // namespace korvanth
