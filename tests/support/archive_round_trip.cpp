/*
 * Runs one buffer through the archive writer and reader in memory and keeps what each direction
 * produced, for tests to compare. Each direction builds its result struct first and hands the
 * library a collector holding pointers into that struct, so text and coded sizes arrive while the
 * library works. The first step that fails leaves its status in the struct, which is returned as
 * it stands; the round trip unpacks only after packing succeeded.
 */
#include "tests/support/archive_round_trip.h"

#include <algorithm>

namespace korvanth::test {

namespace {

// Collects a run's Text events (those inside an entry apart) and the
// entries' coded sizes.
struct TextCollector {
  // Pointers, so that a copy of the collector still writes into the caller's struct.
  std::string* entryText;
  std::string* runText;
  std::int64_t* codedBytes = nullptr;  // packing only
  bool inEntry = false;

  void operator()(const Event& event) {
    switch (event.kind) {
      case Event::Kind::EntryBegin:
        inEntry = true;
        break;
      case Event::Kind::EntryEnd:
        inEntry = false;
        if (codedBytes != nullptr) *codedBytes += event.codedBytes;
        break;
      case Event::Kind::Text:
        // Text inside an entry goes to both strings; text outside reaches runText alone.
        runText->append(event.text);
        if (inEntry) entryText->append(event.text);
        break;
      default:
        break;
    }
  }
};

}  // namespace

std::string shippedDictionary() { return KORVANTH_SOURCE_DIR "/data/tindra.dic"; }

Packed pack(std::span<const std::uint8_t> data, const PackOptions& options) {
  Packed packed;
  Options writerOptions;
  writerOptions.level = options.level;
  writerOptions.executableFilter = options.executableFilter;
  writerOptions.format = options.format;
  writerOptions.dictionaryPath = options.dictionaryPath;
  ArchiveWriter writer(writerOptions, TextCollector{&packed.entryText, &packed.runText, &packed.codedBytes});
  packed.result = writer.add("data", data);
  if (!packed.result) return packed;
  MemorySink sink;
  packed.result = writer.finish(sink);
  // Taken even when finish() failed, so check result before using archive.
  packed.archive = std::move(sink.bytes());
  return packed;
}

Unpacked unpack(std::span<const std::uint8_t> archive, const std::string& dictionaryPath) {
  Unpacked unpacked;
  MemorySource source(archive);
  ReaderOptions readerOptions;
  readerOptions.dictionaryPath = dictionaryPath;
  ArchiveReader reader(source, readerOptions, TextCollector{&unpacked.entryText, &unpacked.runText});
  unpacked.result = reader.open();
  if (!unpacked.result) return unpacked;
  if (reader.info().entries.size() != 1) {
    unpacked.result = Result(Status::InvalidArgument, "not a one-entry archive");
    return unpacked;
  }
  MemoryTarget target;
  unpacked.result = reader.extract([&](const EntryInfo&) { return EntryChoice::write(target); });
  // Without a commit, data stays empty.
  if (target.committed()) unpacked.data = std::move(target.bytes());
  return unpacked;
}

bool RoundTrip::exact(std::span<const std::uint8_t> data) const {
  // Compares entryText rather than runText, which also holds dictionary lines.
  return packed.result.ok() && unpacked.result.ok() && std::ranges::equal(unpacked.data, data) &&
         unpacked.entryText == packed.entryText;
}

RoundTrip roundTrip(std::span<const std::uint8_t> data, const PackOptions& options) {
  RoundTrip run;
  run.packed = pack(data, options);
  if (run.packed.result) run.unpacked = unpack(run.packed.archive, options.dictionaryPath);
  return run;
}

}  // namespace korvanth::test
