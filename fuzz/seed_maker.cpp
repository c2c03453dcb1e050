// Writes the seed corpora of the fuzz targets from pieces of real files:
//   korvanth_seed_maker <folder of sample files> <seeds folder>
// Archives are packed with the fuzz targets' own dictionaries, so that
// their codewords mean the same when the targets read them.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "korvanth/korvanth.hpp"
#include "driver/filter/executable_filter.h"
#include "fuzz/fuzz_support.h"
#include "text/line_break_side_coder.h"
#include "text/text_detection.h"
#include "text/transform_check.h"

namespace {

using namespace korvanth;
namespace fs = std::filesystem;
using fuzz::Bytes;

// A piece of a sample file: `length` bytes from `offset`.
struct Piece {
  const char* file;
  // An offset at or past the end of the file gives an empty piece, and a length that runs past the
  // end is cut there, so a shorter sample still loads.
  std::size_t offset;
  std::size_t length;
};

// The order matters: main picks entry 0 (alice29.txt) and entry 2 (cp.html) by index for the
// archive seeds, and the position in the table decides how many files each round-trip seed is cut
// into.
constexpr Piece kTextPieces[] = {
    {"alice29.txt", 0, 1500},   {"alice29.txt", 60000, 2500}, {"cp.html", 0, 2000},
    {"fields.c", 0, 2000},      {"grammar.lsp", 0, 1200},     {"xargs.1", 0, 1800},
    {"urls.10K", 0, 1500},      {"geo.protodata", 0, 800},    {"kennedy.xls", 4096, 1200},
};
constexpr Piece kCodePieces[] = {{"x86_64-zstd.elf", 0x3000, 3000}, {"x86_64-zstd.elf", 0x20000, 2000}};
constexpr Piece kImagePieces[] = {{"fireworks.bmp", 0, 3000}, {"fireworks.tif", 0, 3000}, {"ptt5", 0, 2000}};
constexpr Piece kJpegPieces[] = {{"fireworks.jpeg", 0, 4000}};

// Loads the whole file and copies out the requested range.
Bytes readPiece(const fs::path& folder, const Piece& piece) {
  std::ifstream in(folder / piece.file, std::ios::binary);
  if (!in) fuzz::fail("a sample file is missing");
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  Bytes all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Must come before the copy: it keeps the begin iterator plus the offset inside the vector.
  if (piece.offset >= all.size()) return {};
  const std::size_t end = std::min(all.size(), piece.offset + piece.length);
  return Bytes(all.begin() + static_cast<std::ptrdiff_t>(piece.offset), all.begin() + static_cast<std::ptrdiff_t>(end));
}

// Creates the missing folders of the path and replaces a seed of the same name from an earlier
// run.
void writeBytes(const fs::path& path, const Bytes& bytes) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) fuzz::fail("cannot write a seed");
}

Bytes readWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The offset keeps pieces of one file apart: alice29.txt gives alice29_txt_0 and
// alice29_txt_60000. The length is not part of the name, so two pieces with the same file and
// offset would overwrite each other.
std::string seedName(const Piece& piece) {
  std::string name = piece.file;
  for (char& c : name) {
    if (c == '.') c = '_';
  }
  return name + "_" + std::to_string(piece.offset);
}

Bytes withPrefix(std::initializer_list<std::uint8_t> prefix, const Bytes& body) {
  Bytes out(prefix);
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// An archive of `files` (names and contents), packed as the program packs.
Bytes archiveOf(const std::map<std::string, Bytes>& files, bool executableFlag, const std::string& dictionary) {
  Options options;
  options.executableFilter = executableFlag;
  options.dictionaryPath = dictionary;
  ArchiveWriter writer(options);
  // The writer keeps no copy of the bytes, so they are bound by reference to the caller's map,
  // which outlives finish(). A map iterates by name, so entries are added in name order, not in
  // the order the caller lists them.
  for (const auto& [name, bytes] : files) {
    if (!writer.add(name, bytes).ok()) fuzz::fail("a seed entry was refused");
  }
  MemorySink archive;
  if (!writer.finish(archive).ok()) fuzz::fail("a seed archive could not be packed");
  return archive.bytes();
}


// Transform decoder input: the length, the side stream, the transformed bytes.
Bytes transformedSeed(const Bytes& text, const WordDictionary& dictionary) {
  // The text must hold 1 to 65536 bytes, because its length minus one is stored in two bytes
  // below.
  const TransformedFile t =
      transformSafely(text, detectTextFlags(text, dictionary), static_cast<std::int64_t>(text.size()), dictionary);
  LineBreakSideEncoder side;
  // The side information gathered by the transform is replayed into an encoder to get the byte
  // stream that the decoder target hands to its LineBreakSideDecoder.
  t.side.replay(side);
  Bytes stream = side.finishTrailer();
  stream.resize(stream.size() - 4);  // the length field
  // The target reads the side stream's length from a single byte, so a longer stream is cut to
  // what that byte can express.
  if (stream.size() > 255) stream.resize(255);
  // The target adds one to the number it reads, hence the minus one. The low byte goes first: 1500
  // bytes give 1499 = 0x05DB, stored as DB 05.
  Bytes out = {static_cast<std::uint8_t>((text.size() - 1) & 0xFF), static_cast<std::uint8_t>((text.size() - 1) >> 8),
               static_cast<std::uint8_t>(stream.size())};
  out.insert(out.end(), stream.begin(), stream.end());
  out.insert(out.end(), t.bytes.begin(), t.bytes.end());
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: korvanth_seed_maker <sample folder> <seeds folder>\n");
    return 1;
  }
  const fs::path samples = fs::absolute(argv[1]);
  const fs::path seeds = fs::absolute(argv[2]);
  const std::string smallDictionary = fuzz::dictionaryFile(fuzz::kSmallDictionaryWords);
  WordDictionary fullDictionary;
  // The transform decoder target loads this same word list, while the archives and the round-trip
  // target use the small one.
  fullDictionary.load(readWhole(fuzz::dictionaryFile(fuzz::kFullDictionaryWords)), nullptr);

  // The model targets take their start position and format from the first four bytes; here all
  // four are zero.
  const auto zeroStart = [](const Bytes& b) { return withPrefix({0, 0, 0, 0}, b); };
  // Round-trip control bytes: one, two and three files, cut at 1/4 of what is left.
  const std::uint8_t kFileCounts[] = {0x40, 0x42, 0x44};
  int n = 0;
  for (const Piece& p : kTextPieces) {
    const Bytes text = readPiece(samples, p);
    // The control byte cycles with the table. The third piece, 2000 bytes of cp.html, gets 0x44:
    // three files, and 0x44 >> 3 = 8 cuts at 8/32 of the rest, giving 500, 375 and 1125 bytes.
    writeBytes(seeds / "round_trip" / seedName(p), withPrefix({kFileCounts[n++ % 3]}, text));
    writeBytes(seeds / "transform_decoder" / seedName(p), transformedSeed(text, fullDictionary));
  }
  for (const Piece& p : kCodePieces) {
    const Bytes code = readPiece(samples, p);
    // 0x43 sets bit 0, the executable filter, and asks for two files: 3000 bytes are cut into 750
    // and 2250.
    writeBytes(seeds / "round_trip" / seedName(p), withPrefix({0x43}, code));
    writeBytes(seeds / "executable_filter" / seedName(p), code);
    // The suffix keeps the filtered form from overwriting the plain one.
    writeBytes(seeds / "executable_filter" / (seedName(p) + "_filtered"), filterExecutable(code));
  }
  for (const Piece& p : kImagePieces) {
    const Bytes image = readPiece(samples, p);
    writeBytes(seeds / "image_model" / seedName(p), zeroStart(image));
    // Zero means no filter and one file, and the last file takes everything left, so the image
    // stays in one piece.
    writeBytes(seeds / "round_trip" / seedName(p), withPrefix({0x00}, image));
  }
  for (const Piece& p : kJpegPieces) {
    const Bytes jpeg = readPiece(samples, p);
    writeBytes(seeds / "jpeg_model" / seedName(p), zeroStart(jpeg));
    writeBytes(seeds / "round_trip" / seedName(p), withPrefix({0x00}, jpeg));
  }

  // Archives: text and binary together, with and without the filter, a
  // file list with empty files and a TAB in a name, and one of each kind.
  const Bytes alice = readPiece(samples, kTextPieces[0]);
  const Bytes code = readPiece(samples, kCodePieces[0]);
  const Bytes html = readPiece(samples, kTextPieces[2]);
  const Bytes head = readPiece(samples, {"fireworks.bmp", 0, 600});
  writeBytes(seeds / "extract_archive" / "text_and_code", archiveOf({{"alice", alice}, {"code", code}}, false, smallDictionary));
  writeBytes(seeds / "extract_archive" / "text_and_code_filtered",
             archiveOf({{"alice", alice}, {"code", code}}, true, smallDictionary));
  writeBytes(seeds / "extract_archive" / "empty_files_and_tab",
             archiveOf({{"empty", {}}, {"one", {'x'}}, {"tab\tname", {'a', 'b'}}, {"dir/sub", html}}, false,
                       smallDictionary));
  writeBytes(seeds / "extract_archive" / "bitmap_head", archiveOf({{"image.bmp", head}}, false, smallDictionary));
  writeBytes(seeds / "extract_archive" / "jpeg_head",
             archiveOf({{"photo.jpeg", readPiece(samples, {"fireworks.jpeg", 0, 1500})}}, false, smallDictionary));
  fuzz::clearPrivateFolder();
  std::printf("seeds written to %s\n", seeds.c_str());
  return 0;
}
