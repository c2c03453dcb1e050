/*
 * Wraps POSIX and Linux calls in small functions whose failures come back as values: an invalid
 * FileHandle, a Missing kind, false, nullptr or an enum. Calls that create or open a descriptor
 * hand it straight to a FileHandle, so ownership is settled before anything else can go wrong.
 * Where a result depends on errno, it is read before another system call can overwrite it. The
 * signal classes keep system structures in raw byte arrays and save the previous state before
 * changing it, so their destructors can put it back.
 */
#include "platform/posix.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <new>

namespace korvanth::platform {

namespace {

// The header spells these numbers out so that callers need no system headers. A platform that
// numbers them differently stops the build here.
static_assert(kStandardInput == STDIN_FILENO && kStandardOutput == STDOUT_FILENO && kStandardError == STDERR_FILENO);
static_assert(kSignalInterrupt == SIGINT && kSignalTerminate == SIGTERM && kSignalHangUp == SIGHUP &&
              kSignalFileSizeLimit == SIGXFSZ);

// The system's structures live in opaque storage of the header's types, so
// that no caller needs the system headers.
template <typename T, std::size_t N>
T* as(unsigned char (&storage)[N]) {
  // The caller must already have created a T in the storage. This check also covers the placement
  // new expressions in the signal classes, since each of those arrays is read through this
  // function too.
  static_assert(sizeof(T) <= N && alignof(T) <= 8, "storage too small for the system's structure");
  return std::launder(reinterpret_cast<T*>(storage));
}
template <typename T, std::size_t N>
const T* as(const unsigned char (&storage)[N]) {
  static_assert(sizeof(T) <= N && alignof(T) <= 8, "storage too small for the system's structure");
  return std::launder(reinterpret_cast<const T*>(storage));
}

// Device and inode together identify a file, so two names of one file give the same pair. A Link
// can come from pathFacts or factsAt, but not from targetFacts, because stat looks past the link.
FileFacts factsOf(const struct stat& info) {
  FileFacts facts;
  facts.size = static_cast<std::int64_t>(info.st_size);
  facts.device = static_cast<std::uint64_t>(info.st_dev);
  facts.inode = static_cast<std::uint64_t>(info.st_ino);
  if (S_ISREG(info.st_mode)) facts.kind = FileFacts::Kind::Regular;
  else if (S_ISDIR(info.st_mode)) facts.kind = FileFacts::Kind::Folder;
  else if (S_ISLNK(info.st_mode)) facts.kind = FileFacts::Kind::Link;
  else facts.kind = FileFacts::Kind::Other;
  return facts;
}

constexpr std::size_t kReadChunk = 1 << 16;

}  // namespace

// ---- Descriptors ----

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) reset(other.release());
  return *this;
}

// `fd` must not be the descriptor already held: it would be closed and then kept as if open.
void FileHandle::reset(int fd) {
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
}

int descriptorOf(std::FILE* stream) { return ::fileno(stream); }

std::FILE* streamOn(FileHandle&& file, const char* mode) {
  std::FILE* stream = ::fdopen(file.get(), mode);
  // On success the stream owns the descriptor, so the handle must let go or it would be closed
  // twice. When fdopen fails it leaves the descriptor open, so it is closed here.
  if (stream != nullptr) file.release();
  else file.reset();
  return stream;
}

std::FILE* openMemoryStream(char** buffer, std::size_t* size) { return ::open_memstream(buffer, size); }

FileHandle duplicate(int fd) { return FileHandle(::dup(fd)); }

bool redirect(int source, int target) { return ::dup2(source, target) >= 0; }

bool isTerminal(int fd) { return ::isatty(fd) == 1; }

int terminalColumns(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 0;
}

// ---- What a name or a descriptor is ----

FileFacts pathFacts(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return {};
  return factsOf(info);
}

FileFacts targetFacts(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  return factsOf(info);
}

FileFacts factsAt(int folder, const std::string& leaf) {
  struct stat info {};
  if (::fstatat(folder, leaf.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0) return {};
  return factsOf(info);
}

FileFacts fileFacts(int fd) {
  struct stat info {};
  if (fd < 0 || ::fstat(fd, &info) != 0) return {};
  return factsOf(info);
}

bool reachable(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// ---- Opening and reading ----

FileHandle openReadOnlyNoFollow(const std::string& path) {
  return FileHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW));
}

FileHandle openReadOnly(const std::string& path) {
  return FileHandle(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
}

// Uses pread, so the descriptor's own position does not move. With offset 1000 and room for 300
// bytes, a first read of 200 is followed by one of 100 bytes at 1200. `failed` is only ever set to
// true, so the caller must clear it first.
std::size_t readAt(int fd, std::int64_t offset, std::span<std::uint8_t> into, bool& failed) {
  std::size_t done = 0;
  while (done < into.size()) {
    const ssize_t got =
        ::pread(fd, into.data() + done, into.size() - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (got == 0) {
      break;
    } else if (errno != EINTR) {
      failed = true;
      break;
    }
  }
  return done;
}

ReadResult readToEnd(int fd, std::int64_t expectedSize, std::int64_t maxBytes, std::vector<std::uint8_t>& bytes) {
  bytes.clear();
  // The extra chunk leaves room for the last read, the one that finds the end. For an expected
  // 100000 bytes, 165536 are reserved; once all are read, the resize to 100000 + 65536 fits
  // without moving the data.
  bytes.reserve(static_cast<std::size_t>(expectedSize > 0 ? expectedSize : 0) + kReadChunk);
  std::size_t used = 0;
  for (;;) {
    bytes.resize(used + kReadChunk);
    const ssize_t got = ::read(fd, bytes.data() + used, kReadChunk);
    if (got < 0) {
      if (errno == EINTR) continue;
      bytes = {};
      return ReadResult::Failed;
    }
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
    // Checked after each read, so a file of exactly maxBytes passes, and no more than one chunk
    // beyond the limit is ever held.
    if (static_cast<std::int64_t>(used) > maxBytes) {
      bytes = {};
      return ReadResult::TooLarge;
    }
  }
  bytes.resize(used);
  return ReadResult::Done;
}

bool writeAll(int fd, std::span<const std::uint8_t> bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // A write that takes nothing counts as a failure, otherwise the loop could repeat without
    // progress.
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

bool syncFile(int fd) { return ::fsync(fd) == 0; }

// ---- Folders and names in them ----

FileHandle openFolder(const std::string& path) {
  return FileHandle(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// For "a/b/c.txt" the loop makes and enters "a", then "b", and stops because no slash follows
// "c.txt"; the leaf itself is never touched. A name without a slash gives the current folder.
FileHandle openParentFolder(const std::string& name, unsigned folderMode) {
  const bool absolute = !name.empty() && name.front() == '/';
  FileHandle folder = openFolder(absolute ? "/" : ".");
  std::size_t start = absolute ? 1 : 0;
  for (std::size_t slash = name.find('/', start); folder.valid() && slash != std::string::npos;
       start = slash + 1, slash = name.find('/', start)) {
    const std::string component = name.substr(start, slash - start);
    // Doubled slashes, as in "a//b", give empty components, which change nothing.
    if (component.empty()) continue;
    if (::mkdirat(folder.get(), component.c_str(), static_cast<mode_t>(folderMode)) != 0 && errno != EEXIST) {
      return FileHandle();
    }
    // EEXIST above does not say what exists. O_DIRECTORY and O_NOFOLLOW refuse a plain file or a
    // link here, and the invalid handle then ends the loop. The old folder is closed only after
    // the new one has been opened relative to it.
    folder = FileHandle(::openat(folder.get(), component.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return folder;
}

long longestNameIn(int folder) {
  const long longest = ::fpathconf(folder, _PC_NAME_MAX);
  return longest > 0 ? longest : 0;
}

Created createExclusiveAt(int folder, const std::string& leaf, unsigned mode) {
  Created created;
  created.file = FileHandle(::openat(folder, leaf.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                                     static_cast<mode_t>(mode)));
  // errno still comes from openat: the handle assigned to was empty, so the assignment closed
  // nothing.
  created.nameTaken = !created.file.valid() && errno == EEXIST;
  return created;
}

bool removeAt(int folder, const char* leaf) { return ::unlinkat(folder, leaf, 0) == 0; }

RenameResult renameNoReplaceAt(int folder, const char* from, const char* to) {
  // Reads errno when called, so it must directly follow the call that failed.
  const auto failure = [] { return errno == EEXIST ? RenameResult::NameTaken : RenameResult::Failed; };
#ifdef RENAME_NOREPLACE
  if (::renameat2(folder, from, folder, to, RENAME_NOREPLACE) == 0) return RenameResult::Done;
  // These two errors mean that the file system or the kernel lacks the flag; any other is a real
  // answer and ends the attempt.
  if (errno != EINVAL && errno != ENOSYS) return failure();
#endif
  // The file system cannot refuse by itself: a hard link can, and where
  // links are not supported either, a last check must do.
  if (::linkat(folder, from, folder, to, 0) == 0) {
    return ::unlinkat(folder, from, 0) == 0 ? RenameResult::Done : failure();
  }
  if (errno == EEXIST) return RenameResult::NameTaken;
  struct stat info {};
  if (::fstatat(folder, to, &info, AT_SYMLINK_NOFOLLOW) == 0) return RenameResult::NameTaken;
  return ::renameat(folder, from, folder, to) == 0 ? RenameResult::Done : failure();
}

// Adds to `names` without clearing it, and names read before a failure stay in it.
bool listFolder(const std::string& path, std::vector<std::string>& names) {
  struct Closer {
    void operator()(DIR* folder) const { ::closedir(folder); }
  };
  const std::unique_ptr<DIR, Closer> folder(::opendir(path.c_str()));
  if (!folder) return false;
  for (;;) {
    // readdir returns nullptr both at the end and on an error, and leaves errno alone at the end.
    // Clearing it before each call tells the two apart.
    errno = 0;
    const dirent* entry = ::readdir(folder.get());
    if (entry == nullptr) return errno == 0;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
}

bool changeFolder(const std::string& path) { return ::chdir(path.c_str()) == 0; }

// Without flags, a leading dot is matched by * as well, and a backslash in the pattern escapes the
// next character.
bool matchesWildcard(const std::string& pattern, const std::string& name) {
  return ::fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

// ---- Entropy ----

std::uint64_t randomBits() {
  std::uint64_t bits = 0;
  // GRND_NONBLOCK makes the call fail rather than wait while the generator is not ready.
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    timespec now {};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    // The shifts spread the sources over the word: nanoseconds stay below 2^30 and so fill bits 20
    // to 49, the process id starts at bit 40, and the seconds sit at the bottom. The multiplier is
    // odd, so different mixtures stay different.
    bits = (static_cast<std::uint64_t>(now.tv_nsec) << 20) ^ static_cast<std::uint64_t>(now.tv_sec) ^
           (static_cast<std::uint64_t>(::getpid()) << 40) ^ reinterpret_cast<std::uintptr_t>(&bits);
    bits *= 0x9E3779B97F4A7C15ull;
  }
  return bits;
}

// ---- Pages ----

void* mapZeroedPages(std::size_t bytes) {
  void* pages = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  // MAP_FAILED is not a null pointer, so it is translated for callers that test for nullptr.
  return pages == MAP_FAILED ? nullptr : pages;
}

void unmapPages(void* pages, std::size_t bytes) {
  if (pages != nullptr) ::munmap(pages, bytes);
}

void adviseHugePages([[maybe_unused]] void* pages, [[maybe_unused]] std::size_t bytes) {
#ifdef MADV_HUGEPAGE
  ::madvise(pages, bytes, MADV_HUGEPAGE);
#endif
}

void adviseSmallPages([[maybe_unused]] void* pages, [[maybe_unused]] std::size_t bytes) {
#ifdef MADV_NOHUGEPAGE
  ::madvise(pages, bytes, MADV_NOHUGEPAGE);
#endif
}

// ---- Signals ----

SignalSet::SignalSet(std::span<const int> signals) {
  sigset_t* set = new (storage_) sigset_t;
  sigemptyset(set);
  for (const int signal : signals) sigaddset(set, signal);
}

SignalBlock::SignalBlock(const SignalSet& signals, bool active) {
  // When inactive, previous_ stays uninitialised; active_ remains false and keeps the destructor
  // from reading it.
  if (!active) return;
  sigset_t* previous = new (previous_) sigset_t;
  active_ = ::sigprocmask(SIG_BLOCK, as<sigset_t>(signals.storage_), previous) == 0;
}

SignalBlock::~SignalBlock() {
  // Sets the whole saved mask instead of unblocking the set, so a signal that was already blocked
  // before stays blocked. Nested blocks must therefore end in reverse order.
  if (active_) ::sigprocmask(SIG_SETMASK, as<sigset_t>(previous_), nullptr);
}

bool SignalHandler::install(int signal, void (*handler)(int), const SignalSet& heldBack) {
  // Must come first: otherwise a second install would save this object's own handler as the
  // previous one, and the original would be lost.
  restore();
  using Action = struct sigaction;
  Action* previous = new (previous_) Action{};
  // With no new action given, this only reads the current one, so both early returns leave the
  // signal as it was.
  if (::sigaction(signal, nullptr, previous) != 0) return false;
  if (previous->sa_handler == SIG_IGN) return false;
  struct sigaction action {};
  action.sa_handler = handler;
  action.sa_mask = *as<sigset_t>(heldBack.storage_);
  action.sa_flags = SA_RESTART;
  signal_ = signal;
  replaced_ = ::sigaction(signal, &action, nullptr) == 0;
  return replaced_;
}

void SignalHandler::restore() {
  if (!replaced_) return;
  ::sigaction(signal_, as<struct sigaction>(previous_), nullptr);
  replaced_ = false;
}

void endBySignal(int signal) {
  struct sigaction standard {};
  // Must be set before the signal is raised again, or its delivery would run the handler once
  // more.
  standard.sa_handler = SIG_DFL;
  sigemptyset(&standard.sa_mask);
  ::sigaction(signal, &standard, nullptr);
  // The signal is held back while its handler runs; raised again and let
  // through, it ends the process with its default action.
  ::raise(signal);
  // Only this signal is let through; others held back during the handler stay blocked, so their
  // handlers cannot cut in here.
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::_exit(128 + signal);
}

}  // namespace korvanth::platform
