// Korvanth's C++ interface in use: a buffer packed and unpacked with the
// one-shot calls, then an archive of three entries written to the file
// given on the command line with an ArchiveWriter and read back from it with
// an ArchiveReader, every entry checked.
//
//   round_trip ARCHIVE [FOLDER]
//
// FOLDER, when given, also gets the three entries as files (a.txt, b.bin,
// c.txt), so that `korvanth -1 ARCHIVE a.txt b.bin c.txt` there packs the
// same bytes. Exit status 0 when every check passed.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <map>
#include <string>
#include <vector>

#include <korvanth/korvanth.hpp>

#include "example_inputs.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

int fail(const std::string& what, const korvanth::Result& result) {
  std::cerr << "round_trip: " << what << ": " << result.message() << "\n";
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argc > 3) {
    std::cerr << "usage: round_trip ARCHIVE [FOLDER]\n";
    return 2;
  }
  std::map<std::string, Bytes> inputs;
  std::vector<std::string> names;
  for (int which = 0; which < EXAMPLE_ENTRIES; ++which) {
    Bytes bytes(EXAMPLE_CAPACITY);
    bytes.resize(example_input(which, bytes.data()));
    names.emplace_back(example_names[which]);
    inputs[names.back()] = std::move(bytes);
  }
  if (argc == 3 && example_write_inputs(argv[2]) != 0) {
    std::cerr << "round_trip: cannot write the inputs into " << argv[2] << "\n";
    return 1;
  }

  korvanth::Options options;
  options.level = 1;

  // One buffer there and back.
  Bytes packed;
  Bytes unpacked;
  if (auto r = korvanth::compress(inputs["a.txt"], "a.txt", options, packed); !r) return fail("compress", r);
  if (auto r = korvanth::decompress(packed, unpacked); !r) return fail("decompress", r);
  if (unpacked != inputs["a.txt"]) {
    std::cerr << "round_trip: the buffer came back different\n";
    return 1;
  }
  std::cout << "buffer: " << unpacked.size() << " bytes in " << packed.size() << ", back identical\n";

  // An archive of three entries, written straight to the file.
  {
    std::FILE* file = std::fopen(argv[1], "wb");
    if (file == nullptr) {
      std::cerr << "round_trip: cannot create " << argv[1] << "\n";
      return 1;
    }
    korvanth::ArchiveWriter writer(options);
    korvanth::Result written;
    for (const std::string& name : names) {
      if (written = writer.add(name, inputs[name]); !written) break;
    }
    korvanth::FileSink sink(file);
    if (written) written = writer.finish(sink);
    if (std::fclose(file) != 0 && written) written = korvanth::Result(korvanth::Status::WriteFailed, "close failed");
    if (!written) {
      std::remove(argv[1]);
      return fail("writing the archive", written);
    }
  }

  // Read back from the file, every entry into memory.
  const int fd = open(argv[1], O_RDONLY);
  if (fd < 0) {
    std::cerr << "round_trip: cannot open " << argv[1] << "\n";
    return 1;
  }
  korvanth::FileSource source(fd);
  korvanth::ArchiveReader reader(source);
  std::map<std::string, korvanth::MemoryTarget> extracted;
  const korvanth::Result read = reader.extract([&](const korvanth::EntryInfo& entry) {
    return korvanth::EntryChoice::write(extracted[entry.name]);
  });
  close(fd);
  if (!read) return fail("reading the archive", read);
  if (extracted.size() != inputs.size()) {
    std::cerr << "round_trip: " << extracted.size() << " entries came back\n";
    return 1;
  }
  for (auto& [name, target] : extracted) {
    if (!target.committed() || target.bytes() != inputs[name]) {
      std::cerr << "round_trip: entry " << name << " differs\n";
      return 1;
    }
  }
  std::cout << "archive: " << extracted.size() << " entries in " << source.size() << " bytes, back identical\n";
  return 0;
}
