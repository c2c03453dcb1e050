// Every call into the operating system that the program and the library
// make, behind small functions at the level their callers need: files by
// descriptor and by name, folders, the terminal, entropy, page mappings and
// the signals that stop a run. What a caller does with a result (the
// message, which file is refused and why, how temporaries are named) stays
// with the caller; this file only says what the system said.
//
// Functions that return a bool return false when the call failed; none of
// them prints anything or ends the process, and every one retries a call
// that a signal interrupted where the system does not do it by itself.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

namespace korvanth::platform {

// ---- Descriptors ----

inline constexpr int kStandardInput = 0;
inline constexpr int kStandardOutput = 1;
inline constexpr int kStandardError = 2;

// An open file descriptor, closed when the handle ends.
class FileHandle {
 public:
  FileHandle() = default;
  explicit FileHandle(int fd) : fd_(fd) {}
  FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle() { reset(); }

  bool valid() const { return fd_ >= 0; }
  int get() const { return fd_; }
  // Gives the descriptor up without closing it.
  int release() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
  }
  // Closes the descriptor held (if any) and holds `fd` instead.
  void reset(int fd = -1);

 private:
  int fd_ = -1;
};

// The descriptor under a stream.
int descriptorOf(std::FILE* stream);
// A stream writing (or reading, by `mode`) through the handle's descriptor,
// which it then owns; nullptr (and the descriptor closed) when it fails.
std::FILE* streamOn(FileHandle&& file, const char* mode);
// A stream that writes into memory; *buffer and *size are valid after a
// flush or the close, and *buffer is the caller's to free().
std::FILE* openMemoryStream(char** buffer, std::size_t* size);

// A second descriptor for the same open file.
FileHandle duplicate(int fd);
// Makes `target` another descriptor of `source`'s open file.
bool redirect(int source, int target);

bool isTerminal(int fd);
// The width of the terminal behind `fd`, or 0 when it is none or says none.
int terminalColumns(int fd);

// ---- What a name or a descriptor is ----

struct FileFacts {
  enum class Kind { Missing, Regular, Folder, Link, Other };
  Kind kind = Kind::Missing;  // Missing also when the system cannot say
  std::int64_t size = 0;      // as the file system shows it
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};

// A name as it stands, a symbolic link at its end not followed.
FileFacts pathFacts(const std::string& path);
// What a name leads to, links followed.
FileFacts targetFacts(const std::string& path);
// A name in an open folder, a link at its end not followed.
FileFacts factsAt(int folder, const std::string& leaf);
// An open file.
FileFacts fileFacts(int fd);
// True when the name leads to something, links followed (a dangling link
// leads nowhere).
bool reachable(const std::string& path);

// ---- Opening and reading ----

// Reading without following a symbolic link at the end of the name, and
// without waiting (a FIFO opens at once, to be refused by its facts).
FileHandle openReadOnlyNoFollow(const std::string& path);
// Reading, links followed, without waiting.
FileHandle openReadOnly(const std::string& path);

// Up to into.size() bytes from `offset`, past interrupted and partial
// reads; fewer only at the end of the file or when a read fails, which
// sets `failed`.
std::size_t readAt(int fd, std::int64_t offset, std::span<std::uint8_t> into, bool& failed);

enum class ReadResult { Done, Failed, TooLarge };
// Reads from the descriptor's position to the end of the file into `bytes`
// (replacing what it held), whatever size the file had when it was looked
// at: `expectedSize` only sets aside room. More than `maxBytes` is TooLarge.
// Anything but Done leaves `bytes` empty.
ReadResult readToEnd(int fd, std::int64_t expectedSize, std::int64_t maxBytes, std::vector<std::uint8_t>& bytes);

// Writes all of `bytes`, past interrupted and partial writes.
bool writeAll(int fd, std::span<const std::uint8_t> bytes);
// Has the file's data reach the disk.
bool syncFile(int fd);

// ---- Folders and names in them ----

// An open folder, for the calls that work in one (a link followed).
FileHandle openFolder(const std::string& path);
// The folder that is to hold `name` (everything before its last '/', from
// "/" or the current folder), the missing folders on the way created with
// `folderMode` (before the user's mask), one component at a time and never
// through a symbolic link. Invalid when a component is not a folder or
// cannot be made.
FileHandle openParentFolder(const std::string& name, unsigned folderMode);
// The longest name the folder can hold, or 0 when it does not say.
long longestNameIn(int folder);

struct Created {
  FileHandle file;
  bool nameTaken = false;  // the failure was that something has the name
};
// A new file `leaf` in `folder` for writing, made only if nothing of that
// name exists (not even a dangling link), with `mode` before the user's mask.
Created createExclusiveAt(int folder, const std::string& leaf, unsigned mode);

// Removes the file `leaf` of `folder`. Async-signal-safe: the interrupt
// handler calls it.
bool removeAt(int folder, const char* leaf);

enum class RenameResult { Done, NameTaken, Failed };
// Renames within `folder` without ever replacing what exists at `to`.
RenameResult renameNoReplaceAt(int folder, const char* from, const char* to);

// The names in a folder but "." and "..", in the order the system gives
// them; false when the folder cannot be read to its end.
bool listFolder(const std::string& path, std::vector<std::string>& names);
// Makes `path` the current folder.
bool changeFolder(const std::string& path);

// True when `name` matches the shell wildcard `pattern` (*, ?, [...]; a
// '/' matched like any byte).
bool matchesWildcard(const std::string& pattern, const std::string& name);

// ---- Entropy ----

// 64 bits that differ from call to call: from the system's generator, or
// from the clock and the process where it has none to give at once. Not
// for secrets.
std::uint64_t randomBits();

// ---- Pages ----

// `bytes` of zeroed private memory in whole pages, or nullptr.
void* mapZeroedPages(std::size_t bytes);
// Gives back what mapZeroedPages returned, with the same size.
void unmapPages(void* pages, std::size_t bytes);
// Asks for large pages behind [pages, pages + bytes); only a hint, where
// the system has none the range keeps small pages.
void adviseHugePages(void* pages, std::size_t bytes);
// Asks that [pages, pages + bytes) keep small pages, even where the system
// would give large ones unasked; only a hint as well.
void adviseSmallPages(void* pages, std::size_t bytes);

// ---- Signals ----

// The signals that stop a run from outside: Ctrl-C, kill, the terminal
// going away, and the file size limit.
inline constexpr int kSignalInterrupt = 2;
inline constexpr int kSignalTerminate = 15;
inline constexpr int kSignalHangUp = 1;
inline constexpr int kSignalFileSizeLimit = 25;

// A set of signals.
class SignalSet {
 public:
  explicit SignalSet(std::span<const int> signals);

 private:
  friend class SignalBlock;
  friend class SignalHandler;
  alignas(8) unsigned char storage_[128];
};

// Keeps the signals of a set back while it lives (when `active`), then
// puts the previous mask back; a signal that came meanwhile is delivered
// then.
class SignalBlock {
 public:
  SignalBlock(const SignalSet& signals, bool active);
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;
  ~SignalBlock();

 private:
  alignas(8) unsigned char previous_[128];
  bool active_ = false;
};

// One signal's handler, replaced by install() and put back by restore()
// (or the end of the object).
class SignalHandler {
 public:
  SignalHandler() = default;
  SignalHandler(const SignalHandler&) = delete;
  SignalHandler& operator=(const SignalHandler&) = delete;
  ~SignalHandler() { restore(); }

  // Has `handler` run for `signal`, with `heldBack` blocked while it runs
  // and interrupted calls restarted, unless the signal is ignored now (a
  // run under nohup): then nothing changes. True when it was replaced.
  bool install(int signal, void (*handler)(int), const SignalSet& heldBack);
  void restore();

 private:
  alignas(8) unsigned char previous_[160];
  int signal_ = 0;
  bool replaced_ = false;
};

// From a handler of `signal`: ends the process as the signal itself would
// have (default action, raised again and let through), or with exit code
// 128 + signal should that not end it. Async-signal-safe.
[[noreturn]] void endBySignal(int signal);

}  // namespace korvanth::platform
