// The archive reader: the trailer and the header first, without decoding;
// then every entry in order through the coding chain into the target the
// caller chooses, each checked against its digest before it is committed.
#include <optional>
#include <vector>

#include "coder/byte_stream.h"
#include "model/primitives/coding_state.h"
#include "coder/stream_coder.h"
#include "driver/archive/entry_coding.h"
#include "driver/archive/failure.h"
#include "driver/archive/run_events.h"
#include "driver/archive/session.h"
#include "driver/archive/archive_header.h"
#include "driver/archive/file_digest.h"
#include "text/text_transform_error.h"
#include "korvanth/korvanth.hpp"

namespace korvanth {

namespace {

// The side stream's length field closes every archive.
constexpr std::int64_t kSideLengthBytes = 4;

class SourceReader final : public ByteReader {
 public:
  explicit SourceReader(Source& source) : source_(source) {}
  std::size_t readAt(std::int64_t offset, std::span<std::uint8_t> into) override {
    return source_.readAt(offset, into);
  }

 private:
  Source& source_;
};

// Hands decoded bytes to the entry's target and takes their digest.
class TargetWriter final : public ByteWriter {
 public:
  explicit TargetWriter(EntryTarget* target) : target_(target) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    // Digest and count are taken before the target sees the bytes, and for a null target too,
    // where the write simply succeeds so that decoding can go on past a skipped entry.
    digest_.update(bytes);
    written_ += static_cast<std::int64_t>(bytes.size());
    return target_ == nullptr || target_->write(bytes);
  }
  std::uint64_t digest() const { return digest_.value(); }
  std::int64_t written() const { return written_; }

 private:
  EntryTarget* target_;
  FileDigest digest_;
  std::int64_t written_ = 0;
};

// The trailer's side stream, by the side coder's own rules for its length
// field; empty when there is none. Throws TextTransformError when the block
// is damaged.
std::vector<std::uint8_t> readTrailer(Source& source) {
  const std::int64_t length = source.size();
  std::uint8_t field[kSideLengthBytes] = {};
  std::span<const std::uint8_t> lengthField;
  // An archive shorter than the field, or a short read, leaves the span empty;
  // sideStreamLengthInTrailer then decides what that means.
  if (length >= kSideLengthBytes && source.readAt(length - kSideLengthBytes, field) == kSideLengthBytes) {
    lengthField = field;
  }
  const std::uint32_t n = TextTransform::sideStreamLengthInTrailer(lengthField, length);
  std::vector<std::uint8_t> side(n);
  // The block lies just before the length field: with 1000 bytes in all and n = 100 it is read
  // from offset 896.
  if (n > 0 && source.readAt(length - kSideLengthBytes - n, side) != n) {
    throw TextTransformError(kCorruptedSideStreamMessage, TextTransformError::Reason::CorruptedSideStream);
  }
  return side;
}

// Reads the source in order, byte by byte, for the header's line rule.
class HeaderCursor {
 public:
  explicit HeaderCursor(Source& source) : source_(source) {}
  int next() {
    if (next_ == filled_) {
      // The new read starts where the buffered bytes ended. On the right-hand side filled_ still
      // holds the old count, and next_ equals it, so offset_ moves on by the same amount: after a
      // full first buffer both give 4096.
      filled_ = source_.readAt(offset_ + static_cast<std::int64_t>(filled_), buffer_);
      offset_ += static_cast<std::int64_t>(next_);
      next_ = 0;
      // Both filled_ and next_ are 0 now, so another call tries the source again instead of
      // returning stale bytes.
      if (filled_ == 0) return -1;
    }
    return buffer_[next_++];
  }
  // Position of the next unread byte, not of the end of the buffer; open() takes it as the start
  // of the coded stream.
  std::int64_t offset() const { return offset_ + static_cast<std::int64_t>(next_); }

 private:
  Source& source_;
  std::uint8_t buffer_[4096] = {};
  std::int64_t offset_ = 0;  // of buffer_[0]
  std::size_t next_ = 0;
  std::size_t filled_ = 0;
};

// A valid stream leaves the decoder this far past the stream's end: it reads
// 32 bits ahead, and the encoder's flush may drop one all-zero byte.
constexpr std::int64_t kMinReadPastEnd = 3;
constexpr std::int64_t kMaxReadPastEnd = 5;

}  // namespace

// open() fills info, side and the stream range; extract() uses them with the session. The source
// is held by reference and must outlive the reader.
struct ArchiveReader::State {
  State(Source& s, ReaderOptions o, EventHandler handler)
      : source(s), options(std::move(o)), events(std::move(handler)) {}

  Source& source;
  ReaderOptions options;
  RunEvents events;
  std::optional<Session> session;
  ArchiveInfo info;
  std::vector<std::uint8_t> side;
  // The coded stream is the half-open range from streamStart to streamEnd, between the header and
  // the side stream.
  std::int64_t streamStart = 0;
  std::int64_t streamEnd = 0;
  std::int64_t consumed = 0;
  bool opened = false;
  bool extracted = false;
};

ArchiveReader::ArchiveReader(Source& source, ReaderOptions options, EventHandler events)
    : state_(std::make_unique<State>(source, std::move(options), std::move(events))) {}

ArchiveReader::~ArchiveReader() = default;

const ArchiveInfo& ArchiveReader::info() const { return state_->info; }

std::int64_t ArchiveReader::memoryBytes() const {
  return state_->session ? state_->session->memoryBytes() : startupMemoryBytes();
}

// Set when extract() stops, ends or fails to commit; an exception leaves the earlier value, 0 at
// first.
std::int64_t ArchiveReader::consumedBytes() const { return state_->consumed; }

Result ArchiveReader::prepare() {
  State& s = *state_;
  return startSession(s.session, s.options.dictionaryPath, &s.events);
}

// Reads the trailer and header and fills info without needing the session. The opened flag is set
// only at the end, so after a failure the next call runs in full, and after a success it returns
// at once.
Result ArchiveReader::open() {
  State& s = *state_;
  if (s.opened) return {};
  try {
    if (s.source.size() < 0) return {Status::ReadFailed, "the archive's length is not known"};
    s.side = readTrailer(s.source);
    HeaderCursor cursor(s.source);
    const auto next = [&cursor] { return cursor.next(); };
    bool firstLineCut = false;
    const std::string firstLine = readHeaderLine(next, &firstLineCut);
    const int format = archiveFormatOf(firstLine);
    if (format == 0) return {Status::NotAnArchive, "not in Korvanth format"};
    const ArchiveOptions options = parseFirstLine(firstLine);
    bool listComplete = false;
    const std::vector<ArchiveEntry> entries = readFileList(next, &listComplete);
    // To the cursor a failed read looks like the end of input, so this is asked before the header
    // is called cut short.
    if (s.source.failed()) return {Status::ReadFailed, "cannot read the archive"};
    if (firstLineCut || !listComplete) return {Status::Damaged, "its header is cut short"};
    std::int64_t total = 0;
    for (const ArchiveEntry& entry : entries) {
      if (entry.size < 0 || entry.size > maxStoredSize(format)) return {Status::Damaged, "a file size is out of range"};
      total += entry.size;
      // Tested after each addition, so the sum never exceeds twice the bound before it is refused.
      if (format >= 2 && total > kMaxStoredSizeInFormat2) return {Status::Damaged, "a file size is out of range"};
    }
    // A format 2 line without a check field has valid false and so fails the match as well.
    const ArchiveChecks checks = parseChecks(firstLine);
    // In format 2 the checks are part of the format.
    if ((checks.present || format >= 2) && !checksMatchEntries(checks, entries.size())) {
      return {Status::Damaged, "its check field is damaged"};
    }
    ArchiveInfo& info = s.info;
    info.format = format;
    info.level = options.level;
    info.executableFilter = options.executableFlag;
    info.optionW = options.optionW;
    info.optionI = options.optionI;
    info.optionJ = options.optionJ;
    info.hasChecks = checks.present;
    // extract() takes 0 to mean that no particular dictionary is required.
    info.dictionaryDigest = checks.present ? checks.dictionaryDigest : 0;
    info.entries.clear();
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EntryInfo entry;
      entry.name = entries[i].name;
      entry.size = entries[i].size;
      entry.index = i;
      entry.hasDigest = checks.present;
      entry.digest = checks.present ? checks.fileDigests[i] : 0;
      info.entries.push_back(std::move(entry));
    }
    // The cursor has consumed the byte that ended the file list, so it stands on the first coded
    // byte.
    s.streamStart = cursor.offset();
    s.streamEnd = s.source.size() - kSideLengthBytes - static_cast<std::int64_t>(s.side.size());
  } catch (...) {
    return resultOfCurrentException();
  }
  s.opened = true;
  return {};
}

Result ArchiveReader::extract(const std::function<EntryChoice(const EntryInfo&)>& choose) {
  State& s = *state_;
  if (Result prepared = prepare(); !prepared) return prepared;
  if (Result opened = open(); !opened) return opened;
  if (s.extracted) return {Status::InvalidArgument, "the archive was already extracted"};
  // Set before any work: a run that fails or is stopped cannot be started again on this reader.
  s.extracted = true;
  ArchiveInfo& info = s.info;
  Result outcome;
  EntryTarget* open = nullptr;  // the target being written, discarded on any failure
  try {
    if (info.level < 0 || info.level > 9) return {Status::Damaged, "its level is out of range"};
    TextTransform& transform = *s.session->transform();
    if (info.hasChecks && info.dictionaryDigest != 0 && info.dictionaryDigest != s.session->dictionaryDigest()) {
      return {Status::DictionaryMismatch, "it was made with another dictionary"};
    }
    transform.readSideTrailer(s.side, static_cast<std::uint32_t>(s.side.size()));
    std::int64_t total = 0;
    for (const EntryInfo& entry : info.entries) total += entry.size;
    s.events.setTotal(total);
    SourceReader reader(s.source);
    ByteSource in(reader, s.streamStart, s.streamEnd);
    // The models' lines are events too. The coder goes with `in`, on any exit.
    MainStreamDecoder& decoder = s.session->startDecoding(in, info.level, info.format, total, &s.events);
    const CodingScope coding(*s.session);
    // The entries share one coded stream, so a skipped one is still decoded, with a null target,
    // to reach the next.
    for (const EntryInfo& entry : info.entries) {
      s.events.entryBegin(entry);
      const EntryChoice choice = choose(entry);
      if (choice.action == EntryChoice::Action::Stop) {
        // Nothing of this entry has been decoded, and the check on the stream's end is passed over
        // since the rest was not read.
        s.consumed = in.offset();
        return {Status::Stopped, "stopped"};
      }
      EntryTarget* target = choice.action == EntryChoice::Action::Write ? choice.target : nullptr;
      open = target;
      TargetWriter writer(target);
      {
        ByteSink out(writer, entry.name);
        decodeEntry({entry.size, entry.name}, info.executableFilter, target != nullptr, transform, decoder, out,
                    s.session->memory());
        // Pushes what the sink still holds into the writer, so that the count and digest tested
        // below cover the whole entry.
        out.drain();
      }
      Status status = Status::Ok;
      if (target != nullptr && writer.written() != entry.size) {
        status = Status::Damaged;
      } else if (target != nullptr && entry.hasDigest && writer.digest() != entry.digest) {
        status = Status::ChecksumMismatch;
      }
      if (target != nullptr) {
        // Cleared before commit or discard, so an exception from either does not lead to a second
        // discard.
        open = nullptr;
        if (status == Status::Ok) {
          const Result committed = target->commit();
          // A target that cannot be committed ends the run at once, while a damaged entry only
          // records its outcome and decoding goes on.
          if (!committed) {
            s.events.entryEnd(entry, committed.status());
            s.consumed = in.offset();
            return committed;
          }
        } else {
          target->discard();
        }
      }
      // Only the first bad entry shapes the result; later ones still report their own status
      // through entryEnd.
      if (status != Status::Ok && outcome.ok()) {
        outcome = Result(status, entry.name + ": damaged (checksum mismatch)");
      }
      s.events.entryEnd(entry, status);
    }
    s.consumed = in.offset();
    // The coded stream must end where the trailer begins; a stream that
    // ended early or runs on was cut or damaged, whatever the entries say.
    const std::int64_t past = in.offset() - s.streamEnd;
    // With streamEnd at 1000, final offsets 1003 to 1005 pass. An entry's failure found earlier is
    // kept, as it names the entry.
    if ((past < kMinReadPastEnd || past > kMaxReadPastEnd) && outcome.ok()) {
      outcome = Result(Status::Damaged, "the coded stream does not end where it should");
    }
  } catch (...) {
    if (open != nullptr) open->discard();
    return resultOfCurrentException();
  }
  return outcome;
}

}  // namespace korvanth
