// Extraction of an archive made of arbitrary bytes, in process and into
// memory. Whatever the bytes hold, the run must end with one of its
// messages: no crash, no read or write out of bounds, no endless decoding.
// Archives that ask for more than level 0 or announce more than a few KB of
// contents are passed over, to keep every run short.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "driver/archive/archive_header.h"
#include "fuzz/fuzz_support.h"
#include "korvanth/korvanth.hpp"

namespace {

using namespace korvanth;

// Total announced size an input may have.
constexpr std::int64_t kMaxAnnouncedBytes = 4096;

// The names extraction may create, checked independently of the driver:
// relative, without a ".." component, without bytes the header cannot hold.
bool staysInside(const std::string& name) {
  if (name.empty() || name.front() == '/') return false;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = name.find('/', start);
    const std::string_view part = std::string_view(name).substr(start, slash - start);
    if (part == "..") return false;
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 32 && c != '\t') return false;
  }
  return true;
}

// True when the header asks for level 0 and a small total size, read with
// the same rules the extraction uses.
bool smallEnough(const std::uint8_t* data, std::size_t size) {
  std::size_t next = 0;
  const auto nextByte = [&]() -> int { return next < size ? data[next++] : -1; };
  const std::string firstLine = readHeaderLine(nextByte);
  if (!isArchiveFirstLine(firstLine)) return true;  // refused at once
  if (parseFirstLine(firstLine).level != 0) return false;
  std::int64_t total = 0;
  for (const ArchiveEntry& entry : readFileList(nextByte)) {
    if (entry.size > 0) total += entry.size;
    if (total > kMaxAnnouncedBytes) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dictionary = fuzz::dictionaryFile(fuzz::kSmallDictionaryWords);
  if (size == 0 || !smallEnough(data, size)) return 0;
  MemorySource source({data, size});
  ReaderOptions options;
  options.dictionaryPath = dictionary;
  ArchiveReader reader(source, options);
  if (!reader.open()) return 0;
  std::vector<MemoryTarget> targets(reader.info().entries.size());
  const Result result = reader.extract([&](const EntryInfo& entry) {
    if (!staysInside(entry.name)) return EntryChoice::discard();
    return EntryChoice::write(targets[entry.index]);
  });
  // A damaged stream may decode to other lengths, but an entry is committed
  // only when it has exactly its size (and matches its digest, when the
  // archive carries one); any other is discarded and leaves nothing.
  for (const EntryInfo& entry : reader.info().entries) {
    const MemoryTarget& target = targets[entry.index];
    fuzz::check(!target.committed() || static_cast<std::int64_t>(target.bytes().size()) == entry.size,
                "an entry was committed at another size than its own");
    fuzz::check(target.committed() || target.bytes().empty(), "a discarded entry left bytes behind");
  }
  fuzz::check(result.ok() || !result.message().empty(), "a failure without a message");
  return 0;
}
