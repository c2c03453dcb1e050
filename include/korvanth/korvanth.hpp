// Korvanth's C++ interface: one-shot compression of a buffer, an archive
// writer and an archive reader over byte sinks and sources the caller
// chooses, status values for every failure, and a callback that carries the
// run's messages and progress. Nothing here prints, exits or lets an
// exception out; every call that can fail returns a Result.
//
// An archive is the format the korvanth program writes and reads: a plain
// text header that lists every entry, one context-mixing coded stream of all
// entries, and a trailer. Every entry of one archive is coded in one stream,
// so entries are written, and extracted, in the archive's order.
//
// Each ArchiveWriter and ArchiveReader owns all the state of its run (model
// tables, history, dictionary). Any number of them may live in one process,
// and each may be used from its own thread; one object must not be used from
// two threads at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace korvanth {

// ---------------------------------------------------------------- status --

enum class Status : int {
  Ok = 0,
  InvalidArgument,       // a level outside 0..9, a name an archive cannot hold, a call out of order
  NotAnArchive,          // the data does not begin with an archive header
  Damaged,               // the header or the coded stream is damaged or cut short
  ChecksumMismatch,      // an entry decoded to other bytes than were packed
  DictionaryMismatch,    // the archive was made with another dictionary than the one at hand
  DictionaryUnreadable,  // the dictionary file cannot be opened or read
  BadCodeword,           // the stream names a word the dictionary does not hold
  OutOfMemory,           // a table or buffer could not be allocated
  ReadFailed,            // a source or an entry's reader failed
  InputChanged,          // an entry's bytes changed while it was packed
  WriteFailed,           // a sink or an entry's target refused bytes
  TooLarge,              // an entry or the archive's total passes the 2 GB limit of the format
  Stopped,               // the caller's callback asked the run to stop
};

// A short fixed description of `status`, e.g. "damaged archive".
const char* statusText(Status status);

// The outcome of a call: a status and, on failure, a message that says what
// failed (for the korvanth program's messages, the exact console text).
class Result {
 public:
  Result() = default;
  Result(Status status, std::string message = {}) : status_(status), message_(std::move(message)) {}

  bool ok() const { return status_ == Status::Ok; }
  explicit operator bool() const { return ok(); }
  Status status() const { return status_; }
  // The message, or statusText() when none was given.
  std::string message() const { return message_.empty() ? statusText(status_) : message_; }

 private:
  Status status_ = Status::Ok;
  std::string message_;
};

// --------------------------------------------------------------- options --

struct Options {
  int level = 0;                  // memory level 0..9: about 50 MB at 0, each level doubles the tables
  // The archive format written: 1 (the default) or 2, which packs large
  // inputs better (see README) but cannot be read by older versions.
  int format = 1;
  bool executableFilter = false;  // pass every entry of 3 bytes or more through the x86 CALL/JMP filter
  std::string dictionaryPath;     // the text transform's dictionary; empty: defaultDictionaryPath()
  bool checks = true;             // store a digest of every entry and of the dictionary in the header
  // Values recorded in the header for compatibility, -1 when not given.
  int optionW = -1, optionI = -1, optionJ = -1;
};

// Where the dictionary is looked for when Options::dictionaryPath is empty:
// "tindra.dic" in the installed share/korvanth folder when it is there, else
// beside the running executable.
std::string defaultDictionaryPath();

// Table memory a run holds before its first model table: the history and the
// start-up tables (what the korvanth program reports for a run that codes
// nothing).
std::int64_t startupMemoryBytes();

// ---------------------------------------------------------------- events --

struct EntryInfo {
  std::string name;
  std::int64_t size = 0;
  std::size_t index = 0;      // position in the archive's list
  bool hasDigest = false;     // the archive carries a check for it
  std::uint64_t digest = 0;   // XXH64 of the entry's bytes
};

struct Event {
  enum class Kind {
    Text,           // console text of the coding layers, exactly as korvanth prints it ("JPEG 640x480 ", dictionary lines)
    EntryBegin,     // an entry's coding or decoding starts: `entry`
    EntryEnd,       // it ended: `entry`, `status`; packing also `codedBytes` and `sideBytes`
    ProgressBegin,  // a transformed entry's progress display starts
    Progress,       // `percent` (0..100) of the transformed entry
    ProgressEnd,    // the progress display of the entry is to be erased
  };
  Kind kind = Kind::Text;
  std::string_view text;
  const EntryInfo* entry = nullptr;
  Status status = Status::Ok;
  std::int64_t codedBytes = 0;  // main-stream bytes written for the entry
  std::int64_t sideBytes = 0;   // side-stream bytes it added
  double percent = 0;
  std::int64_t doneBytes = 0;   // bytes of all entries done before this event
  std::int64_t totalBytes = 0;  // bytes of all entries of the run
};

// Called synchronously from the run's thread. May be empty.
using EventHandler = std::function<void(const Event&)>;

// ------------------------------------------------------ sinks and sources --

// Where archive bytes go. write() returns false when the bytes could not be
// taken; the run then ends with Status::WriteFailed.
class Sink {
 public:
  virtual ~Sink() = default;
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
};

// Keeps everything in memory.
class MemorySink final : public Sink {
 public:
  bool write(std::span<const std::uint8_t> bytes) override;
  std::vector<std::uint8_t>& bytes() { return bytes_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
};

// Writes to a stream the caller opened (and closes and checks itself).
class FileSink final : public Sink {
 public:
  explicit FileSink(std::FILE* file) : file_(file) {}
  bool write(std::span<const std::uint8_t> bytes) override;

 private:
  std::FILE* file_;
};

// Hands the bytes to the caller's function.
class CallbackSink final : public Sink {
 public:
  explicit CallbackSink(std::function<bool(std::span<const std::uint8_t>)> write) : write_(std::move(write)) {}
  bool write(std::span<const std::uint8_t> bytes) override { return write_(bytes); }

 private:
  std::function<bool(std::span<const std::uint8_t>)> write_;
};

// Where an archive is read from: by position, since the trailer is read
// before the header. size() is the archive's length.
class Source {
 public:
  virtual ~Source() = default;
  virtual std::int64_t size() const = 0;
  // Copies up to into.size() bytes from `offset`; fewer only at the end or
  // when reading fails (then failed() is true).
  virtual std::size_t readAt(std::int64_t offset, std::span<std::uint8_t> into) = 0;
  virtual bool failed() const { return false; }
};

class MemorySource final : public Source {
 public:
  explicit MemorySource(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::size_t readAt(std::int64_t offset, std::span<std::uint8_t> into) override;

 private:
  std::span<const std::uint8_t> bytes_;
};

// Reads a regular file by position through its descriptor (left open).
class FileSource final : public Source {
 public:
  explicit FileSource(int fd);
  std::int64_t size() const override { return size_; }
  std::size_t readAt(std::int64_t offset, std::span<std::uint8_t> into) override;
  bool failed() const override { return failed_; }

 private:
  int fd_;
  std::int64_t size_ = 0;
  bool failed_ = false;
};

// The bytes of one entry to pack, read by position: packing reads each entry
// twice (once for its digest and once to code it) and the text transform may
// read a text entry once more. The bytes must not change meanwhile; when they
// do, the run fails with Status::InputChanged.
class EntryReader {
 public:
  virtual ~EntryReader() = default;
  virtual std::int64_t size() const = 0;
  // Copies up to into.size() bytes from `offset`; fewer only at the end of
  // what is there now, or when reading fails.
  virtual std::size_t readAt(std::int64_t offset, std::span<std::uint8_t> into) = 0;
  // The writer is done reading for now (a reader of a file may close it);
  // a later readAt() may follow.
  virtual void close() {}
};

// Where one extracted entry goes. The reader writes the entry's bytes as they
// are decoded, then calls commit() when the entry is whole and matches its
// digest, or discard() when it does not (or the run stops): a target must
// then leave nothing of it behind.
class EntryTarget {
 public:
  virtual ~EntryTarget() = default;
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;  // false: Status::WriteFailed
  virtual Result commit() = 0;
  virtual void discard() = 0;
};

class MemoryTarget final : public EntryTarget {
 public:
  bool write(std::span<const std::uint8_t> bytes) override;
  Result commit() override { committed_ = true; return {}; }
  void discard() override { bytes_.clear(); committed_ = false; }
  bool committed() const { return committed_; }
  std::vector<std::uint8_t>& bytes() { return bytes_; }
  const std::vector<std::uint8_t>& bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  bool committed_ = false;
};

// ----------------------------------------------------------------- writer --

// Packs entries into one archive. add() registers entries (in any order; the
// archive stores them in the order that codes best, as the korvanth program
// does); finish() writes the header, the coded stream and the trailer to the
// sink in one sequential pass.
class ArchiveWriter {
 public:
  ArchiveWriter(Options options, EventHandler events = {});
  ~ArchiveWriter();
  ArchiveWriter(const ArchiveWriter&) = delete;
  ArchiveWriter& operator=(const ArchiveWriter&) = delete;

  // Loads the dictionary. add() and finish() call it when it was not called;
  // call it first to have its messages before those of the entries.
  Result prepare();

  // An entry whose bytes the caller keeps unchanged until finish() returns.
  Result add(std::string name, std::span<const std::uint8_t> bytes);
  // An entry pulled from `reader`, which must live until finish() returns.
  Result add(std::string name, EntryReader& reader);

  std::size_t entryCount() const;
  // Table memory held by the run so far.
  std::int64_t memoryBytes() const;

  // Writes the archive. Each entry is read once to compute its digest, before
  // the header, and once more as it is coded.
  Result finish(Sink& sink);

  // The entry that was being read or coded when finish() or add() failed;
  // nullptr when the failure was not an entry's.
  const EntryInfo* failedEntry() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// ----------------------------------------------------------------- reader --

struct ArchiveInfo {
  int format = 1;  // 1 or 2, as found in the header
  int level = 0;
  bool executableFilter = false;
  bool hasChecks = false;              // the header carries digests
  std::uint64_t dictionaryDigest = 0;  // 0: no entry used the dictionary
  int optionW = -1, optionI = -1, optionJ = -1;
  std::vector<EntryInfo> entries;
};

struct ReaderOptions {
  std::string dictionaryPath;  // empty: defaultDictionaryPath()
};

// What to do with an entry about to be decoded.
struct EntryChoice {
  enum class Action { Write, Discard, Stop };
  Action action = Action::Discard;
  EntryTarget* target = nullptr;  // for Write

  static EntryChoice write(EntryTarget& target) { return {Action::Write, &target}; }
  static EntryChoice discard() { return {Action::Discard, nullptr}; }
  static EntryChoice stop() { return {Action::Stop, nullptr}; }
};

class ArchiveReader {
 public:
  ArchiveReader(Source& source, ReaderOptions options = {}, EventHandler events = {});
  ~ArchiveReader();
  ArchiveReader(const ArchiveReader&) = delete;
  ArchiveReader& operator=(const ArchiveReader&) = delete;

  // Loads the dictionary. extract() calls it when it was not called; call it
  // first to have its messages before those of the header.
  Result prepare();
  // Reads the header and the trailer; decodes nothing and needs no
  // dictionary. Status::NotAnArchive or Status::Damaged when they are wrong.
  Result open();
  const ArchiveInfo& info() const;

  // Decodes every entry in order, asking `choose` where each one goes (the
  // stream runs on from entry to entry, so every entry is decoded). An entry
  // that decodes to other bytes than were packed is discarded from its target
  // and reported in its EntryEnd event; the others go on. Returns Ok only when
  // every entry was whole, matched its digest and the stream ended where it
  // should; otherwise the first failure. Stop ends the run with Status::Stopped.
  Result extract(const std::function<EntryChoice(const EntryInfo&)>& choose);

  // Table memory held by the run so far.
  std::int64_t memoryBytes() const;
  // Archive bytes the decoder has consumed.
  std::int64_t consumedBytes() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// --------------------------------------------------------------- one shot --

// A one-entry archive of `input` under `name`: the same bytes as the korvanth
// program writes for that file under that name with the same options.
Result compress(std::span<const std::uint8_t> input, std::string_view name, const Options& options,
                std::vector<std::uint8_t>& archive);

// The one entry of a one-entry archive (its name in `name` when given).
Result decompress(std::span<const std::uint8_t> archive, std::vector<std::uint8_t>& output,
                  std::string* name = nullptr, const ReaderOptions& options = {});

}  // namespace korvanth
