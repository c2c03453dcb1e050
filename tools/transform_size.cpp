// Measures the text transform: codes each file on its own through the main
// stream, with the transform (as the archiver would) or without it, and
// prints the coded size including the side-stream trailer. With -verify the
// file is decoded again and compared.
//   transform_size [-LEVEL] [-raw] [-verify] DICTIONARY FILE...
// A target of the build (transform_size); tools/measure_dictionary.sh builds and runs it.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "coder/stream_coder.h"
#include "model/primitives/table_memory.h"
#include "text/text_transform.h"

namespace {

using namespace korvanth;

// A file that cannot be opened gives an empty vector, just as an empty file does, and main passes
// over both without a line of output.
std::vector<std::uint8_t> readFile(const char* name) {
  std::ifstream in(name, std::ios::binary);
  return std::vector<std::uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// `flags` is what was asked for and `codedFlags` what the transform reports after coding; main
// prints CODED RAW when they differ.
struct Packed {
  std::vector<std::uint8_t> archive;  // main stream, then the side trailer
  std::size_t mainLength = 0;
  int flags = 0;
  int codedFlags = 0;
};

// Builds a new transform, table memory and encoder on each call, so no file's size depends on the
// files before it.
Packed pack(const std::string& dictionary, const std::vector<std::uint8_t>& data, int level, bool raw) {
  TextTransform transform(dictionary, nullptr);
  Packed packed;
  packed.flags = raw ? 0 : transform.detectTextFlags(data);
  TableMemory memory;
  auto* history = memory.allocate<std::uint8_t>(kHistorySize);
  ByteSink sink;
  MainStreamEncoder encoder(sink, memory, history, memoryUnitForLevel(level));
  MainStreamOutput coded(encoder);
  transform.encodeFile(data, packed.flags, coded);
  packed.codedFlags = transform.lastFileFlags();
  encoder.flush();
  // Read after the flush and before the trailer is added, so it marks where the main stream ends.
  packed.mainLength = sink.bytes().size();
  sink.write(transform.finishSideTrailer());
  packed.archive = sink.bytes();
  return packed;
}

// Decodes with a new transform and new tables, so the result rests on the archive, the dictionary,
// the level and the original length, which decodeFile is given from outside.
bool unpackMatches(const std::string& dictionary, const Packed& packed, const std::vector<std::uint8_t>& data,
                   int level) {
  TextTransform transform(dictionary, nullptr);
  const std::span<const std::uint8_t> archive(packed.archive);
  const std::uint32_t sideLength =
      TextTransform::sideStreamLengthInTrailer(archive.last(4), static_cast<std::int64_t>(archive.size()));
  // The last 4 bytes give the side length and the side bytes sit just before them: with 1000
  // archive bytes and a length of 96, they start at 900.
  transform.readSideTrailer(archive.subspan(archive.size() - 4 - sideLength, sideLength), sideLength);
  TableMemory memory;
  auto* history = memory.allocate<std::uint8_t>(kHistorySize);
  ByteSource source(std::span<const std::uint8_t>(packed.archive.data(), packed.mainLength));
  MainStreamDecoder decoder(source, memory, history, memoryUnitForLevel(level));
  MainStreamInput coded(decoder);
  ByteSink out;
  transform.decodeFile(coded, static_cast<std::int64_t>(data.size()), out);
  return out.bytes() == data;
}

}  // namespace

int main(int argc, char** argv) {
  int level = 0;
  bool raw = false, verify = false;
  int a = 1;
  // Options end at the first argument without a dash. An unknown one is read as a level, so -5
  // gives 5 and a non-numeric one gives 0.
  for (; a < argc && argv[a][0] == '-'; ++a) {
    if (std::strcmp(argv[a], "-raw") == 0) raw = true;
    else if (std::strcmp(argv[a], "-verify") == 0) verify = true;
    else level = std::atoi(argv[a] + 1);
  }
  if (argc - a < 2) {
    std::fprintf(stderr, "usage: transform_size [-LEVEL] [-raw] [-verify] DICTIONARY FILE...\n");
    return 1;
  }
  const std::string dictionary = argv[a++];
  long long total = 0;
  int failures = 0;
  try {
    for (; a < argc; ++a) {
      const auto data = readFile(argv[a]);
      if (data.empty()) continue;
      const Packed packed = pack(dictionary, data, level, raw);
      total += static_cast<long long>(packed.archive.size());
      const char* check = "";
      if (verify) {
        const bool same = unpackMatches(dictionary, packed, data, level);
        failures += same ? 0 : 1;
        check = same ? " ok" : " MISMATCH";
      }
      // The side figure leaves out the 4 length bytes: 1000 archived with 900 in the main stream
      // shows 96.
      std::printf("%-40s %10zu -> %9zu (side %zu, flags 0x%X%s)%s\n", argv[a], data.size(), packed.archive.size(),
                  packed.archive.size() - packed.mainLength - 4, packed.flags,
                  packed.codedFlags != packed.flags ? " CODED RAW" : "", check);
      std::fflush(stdout);
    }
  } catch (const TextTransformError& e) {
    // This error ends the whole run with its own exit code, so later files are not coded and no
    // total is printed.
    std::fputs(e.what(), stdout);
    return e.exitCode();
  }
  std::printf("total %lld\n", total);
  return failures == 0 ? 0 : 1;
}
