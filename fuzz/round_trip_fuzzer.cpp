// Arbitrary bytes, cut into one to three files, packed into an archive at
// level 0 (with or without the executable filter) and unpacked in memory:
// every file must come back exactly.
//
// Input: one control byte (bit 0: executable filter; bits 1-2: number of
// files; bits 3-7 choose the cut points), then the files' bytes.
#include <map>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "korvanth/korvanth.hpp"

namespace {

using namespace korvanth;

constexpr std::size_t kMaxInput = 16384;
constexpr int kMaxFiles = 3;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string dictionary = fuzz::dictionaryFile(fuzz::kSmallDictionaryWords);
  if (size == 0 || size > kMaxInput) return 0;
  fuzz::clearPrivateFolder();
  fuzz::InputReader input({data, size});
  const std::uint8_t control = input.byte();
  const int files = 1 + (control >> 1 & 3) % kMaxFiles;
  const std::span<const std::uint8_t> body = input.rest();

  std::map<std::string, fuzz::Bytes> originals;
  Options options;
  options.executableFilter = (control & 1) != 0;
  options.dictionaryPath = dictionary;
  ArchiveWriter writer(options);
  std::size_t start = 0;
  for (int i = 0; i < files; ++i) {
    // Each cut takes the fraction (control >> 3) / 32 of what is left.
    const std::size_t cut = i + 1 == files ? body.size() : start + (body.size() - start) * (control >> 3) / 32;
    const std::string name = "file" + std::to_string(i);
    const auto bytes = body.subspan(start, cut - start);
    originals[name] = fuzz::Bytes(bytes.begin(), bytes.end());
    fuzz::check(writer.add(name, bytes).ok(), "an entry was refused");
    start = cut;
  }
  MemorySink archive;
  fuzz::check(writer.finish(archive).ok(), "packing failed");

  std::map<std::string, fuzz::Bytes> restored;
  MemorySource source(archive.bytes());
  ReaderOptions readerOptions;
  readerOptions.dictionaryPath = dictionary;
  ArchiveReader reader(source, readerOptions);
  std::vector<MemoryTarget> targets(static_cast<std::size_t>(files));
  const Result extracted = reader.extract([&](const EntryInfo& entry) { return EntryChoice::write(targets[entry.index]); });
  fuzz::check(extracted.ok(), "unpacking failed");
  for (const EntryInfo& entry : reader.info().entries) restored[entry.name] = targets[entry.index].bytes();
  fuzz::check(restored == originals, "a file came back changed");
  return 0;
}
