// The archive writer: registers entries, orders them for coding, takes a
// digest of each before the header is written, then codes them all into one
// stream and appends the trailer; one sequential write to the sink.
#include <algorithm>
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
#include "driver/archive/file_order.h"
#include "driver/archive/stored_names.h"
#include "korvanth/korvanth.hpp"

namespace korvanth {

namespace {

// An entry's reader as the transform reads content, at the size the entry
// was added with.
class ReaderContent final : public FileContent {
 public:
  ReaderContent(EntryReader& reader, std::int64_t size) : reader_(reader), size_(size) {}
  std::int64_t size() const override { return size_; }
  std::size_t readAt(std::int64_t offset, std::span<std::uint8_t> into) override {
    return reader_.readAt(offset, into);
  }

 private:
  EntryReader& reader_;
  std::int64_t size_;
};

// Takes the digest of the last pass that read the content in order from its
// start to its end: the coding pass, which comes after any check pass.
class DigestingContent final : public FileContent {
 public:
  explicit DigestingContent(FileContent& content) : content_(content) {}
  std::int64_t size() const override { return content_.size(); }
  std::size_t readAt(std::int64_t offset, std::span<std::uint8_t> into) override {
    const std::size_t got = content_.readAt(offset, into);
    if (offset == 0) {
      digest_ = FileDigest();
      next_ = 0;
      inOrder_ = true;
    }
    if (inOrder_ && offset == next_) {
      digest_.update(into.first(got));
      next_ += static_cast<std::int64_t>(got);
    } else {
      inOrder_ = false;
    }
    return got;
  }
  // The digest of a whole pass in order, or nothing when the last pass was not one.
  std::optional<std::uint64_t> digest() const {
    if (!inOrder_ || next_ != content_.size()) return std::nullopt;
    return digest_.value();
  }

 private:
  FileContent& content_;
  FileDigest digest_;
  std::int64_t next_ = 0;
  bool inOrder_ = false;
};

// A reader over bytes in memory.
class SpanReader final : public EntryReader {
 public:
  explicit SpanReader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::int64_t size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  std::size_t readAt(std::int64_t offset, std::span<std::uint8_t> into) override {
    MemoryContent content(bytes_);
    return content.readAt(offset, into);
  }

 private:
  std::span<const std::uint8_t> bytes_;
};

class SinkWriter final : public ByteWriter {
 public:
  explicit SinkWriter(Sink& sink) : sink_(sink) {}
  bool write(std::span<const std::uint8_t> bytes) override { return sink_.write(bytes); }

 private:
  Sink& sink_;
};

constexpr std::size_t kDigestChunk = std::size_t{1} << 16;

// One pass over `reader` in order: its digest, or InputChanged when it does
// not give exactly `size` bytes, the size it had when it was added.
std::uint64_t digestPass(EntryReader& reader, std::int64_t size) {
  if (reader.size() != size) throw InputChanged();
  FileDigest digest;
  std::vector<std::uint8_t> buffer(kDigestChunk);
  std::int64_t offset = 0;
  while (offset < size) {
    const auto want = static_cast<std::size_t>(std::min<std::int64_t>(size - offset, kDigestChunk));
    const std::size_t got = reader.readAt(offset, std::span(buffer).first(want));
    if (got == 0) throw InputChanged();
    digest.update(std::span(buffer).first(got));
    offset += static_cast<std::int64_t>(got);
  }
  return digest.value();
}

// True when the reader's size is no longer `size`, or it holds a byte past
// it: the entry shrank or grew.
bool sizeChanged(EntryReader& reader, std::int64_t size) {
  std::uint8_t byte = 0;
  return reader.size() != size || reader.readAt(size, std::span(&byte, 1)) > 0;
}

}  // namespace

struct ArchiveWriter::State {
  struct Entry {
    EntryInfo info;
    EntryReader* reader = nullptr;
    int detectedFlags = 0;
  };

  explicit State(Options o, EventHandler handler) : options(std::move(o)), events(std::move(handler)) {}

  Options options;
  RunEvents events;
  std::optional<Session> session;
  std::vector<std::unique_ptr<SpanReader>> spanReaders;
  // Where an entry goes in coding order.
  struct Planned {
    std::size_t entry;  // index into `entries`
    std::int64_t size;
    int detectedFlags;
  };
  std::vector<Planned> order;
  std::vector<Entry> entries;
  std::int64_t total = 0;
  bool finished = false;
  const EntryInfo* failedEntry = nullptr;
};

ArchiveWriter::ArchiveWriter(Options options, EventHandler events)
    : state_(std::make_unique<State>(std::move(options), std::move(events))) {}

ArchiveWriter::~ArchiveWriter() = default;

Result ArchiveWriter::prepare() {
  State& s = *state_;
  if (s.options.level < 0 || s.options.level > 9) return {Status::InvalidArgument, "level must be 0 to 9"};
  if (s.options.format < 1 || s.options.format > 2) return {Status::InvalidArgument, "format must be 1 or 2"};
  return startSession(s.session, s.options.dictionaryPath, &s.events);
}

Result ArchiveWriter::add(std::string name, std::span<const std::uint8_t> bytes) {
  auto reader = std::make_unique<SpanReader>(bytes);
  EntryReader& r = *reader;
  state_->spanReaders.push_back(std::move(reader));
  return add(std::move(name), r);
}

Result ArchiveWriter::add(std::string name, EntryReader& reader) {
  State& s = *state_;
  if (s.finished) return {Status::InvalidArgument, "the archive is already written"};
  if (name.empty() || hasControlByte(name)) return {Status::InvalidArgument, "a name must be non-empty and hold no control byte but TAB"};
  const std::int64_t size = reader.size();
  if (size < 0) return {Status::ReadFailed, "the entry's size is not known"};
  if (size > maxStoredSize(s.options.format) - s.total) {
    return {Status::TooLarge, s.options.format >= 2 ? "the archive would pass the size limit"
                                                     : "the archive would pass the 2 GB limit of format 1"};
  }
  if (Result prepared = prepare(); !prepared) return prepared;
  int flags = 0;
  try {
    ReaderContent content(reader, size);
    flags = s.session->transform()->detectTextFlags(content);
  } catch (...) {
    return resultOfCurrentException();
  }
  State::Entry entry;
  entry.info.name = std::move(name);
  entry.info.size = size;
  entry.reader = &reader;
  entry.detectedFlags = flags;
  s.total += size;
  insertInCodingOrder(s.order, State::Planned{s.entries.size(), size, flags});
  s.entries.push_back(std::move(entry));
  return {};
}

std::size_t ArchiveWriter::entryCount() const { return state_->entries.size(); }

std::int64_t ArchiveWriter::memoryBytes() const {
  return state_->session ? state_->session->memoryBytes() : startupMemoryBytes();
}

const EntryInfo* ArchiveWriter::failedEntry() const { return state_->failedEntry; }

Result ArchiveWriter::finish(Sink& sink) {
  State& s = *state_;
  if (s.finished) return {Status::InvalidArgument, "the archive is already written"};
  if (Result prepared = prepare(); !prepared) return prepared;
  s.finished = true;
  // Entries in coding order.
  std::vector<State::Entry*> list;
  list.reserve(s.order.size());
  for (const State::Planned& planned : s.order) list.push_back(&s.entries[planned.entry]);

  ArchiveOptions header;
  header.format = s.options.format;
  header.level = s.options.level;
  header.executableFlag = s.options.executableFilter;
  header.optionW = s.options.optionW;
  header.optionI = s.options.optionI;
  header.optionJ = s.options.optionJ;
  std::vector<ArchiveEntry> lines;
  ArchiveChecks checks;
  bool usesDictionary = false;
  for (std::size_t i = 0; i < list.size(); ++i) {
    State::Entry& entry = *list[i];
    entry.info.index = i;
    lines.push_back({entry.info.size, entry.info.name});
    usesDictionary = usesDictionary || (entry.detectedFlags != 0 && entry.info.size > 0);
  }
  try {
    // Format 2 always carries the checks.
    if (s.options.checks || header.format >= 2) {
      checks.present = true;
      for (State::Entry* entry : list) {
        s.failedEntry = &entry->info;
        entry->info.digest = digestPass(*entry->reader, entry->info.size);
        entry->info.hasDigest = true;
        entry->reader->close();
        checks.fileDigests.push_back(entry->info.digest);
      }
      s.failedEntry = nullptr;
      checks.dictionaryDigest = usesDictionary ? s.session->dictionaryDigest() : 0;
    }
    s.events.setTotal(s.total);
    SinkWriter writer(sink);
    ByteSink out(writer, "archive");
    const std::string text = formatHeader(header, lines, checks);
    out.write({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    TextTransform& transform = *s.session->transform();
    {
      // The models' lines are events too. The coder goes with `out`, on any exit.
      MainStreamEncoder& encoder = s.session->startEncoding(out, header.level, header.format, s.total, &s.events);
      const CodingScope coding(*s.session);
      for (State::Entry* entry : list) {
        s.failedEntry = &entry->info;
        s.events.entryBegin(entry->info);
        const std::int64_t mark = out.written();
        const std::int64_t sideMark = transform.sideStreamLength();
        // The content is coded at the size the header gives it. The filter
        // reads the entry whole, in order; the transform's passes read it in
        // order too, the coding pass last: either way the last pass in order
        // is what was coded, and its digest must be the header's.
        ReaderContent content(*entry->reader, entry->info.size);
        DigestingContent digesting(content);
        encodeEntry(digesting, entry->info.size, entry->detectedFlags, header.executableFlag, transform, encoder,
                    s.session->memory());
        if (entry->info.size > 0 &&
            (sizeChanged(*entry->reader, entry->info.size) ||
             (checks.present && digesting.digest() != std::optional(entry->info.digest)))) {
          throw InputChanged();
        }
        entry->reader->close();
        s.events.entryEnd(entry->info, Status::Ok, out.written() - mark, transform.sideStreamLength() - sideMark);
      }
      s.failedEntry = nullptr;
      encoder.flush();
    }
    out.write(transform.finishSideTrailer());
    out.drain();
  } catch (...) {
    return resultOfCurrentException();
  }
  return {};
}

}  // namespace korvanth
