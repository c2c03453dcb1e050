// Damaged archives, judged by one rule: a damaged archive never extracts as
// a success, and no entry is committed under its real name with other bytes
// than were packed. Archives are packed and read in memory through the
// library, with the small test dictionary, so that thousands of variants of
// one archive stay quick.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "korvanth/korvanth.hpp"

namespace korvanth::damage {

using Bytes = std::vector<std::uint8_t>;

struct Original {
  std::string name;
  Bytes bytes;
};

// What an in-memory extraction gave: its result and the entries it committed.
struct Extraction {
  Result result;
  std::vector<Original> committed;
};

// How a damaged archive was caught.
enum class Caught {
  NotCaught,
  Header,       // open() refused it: not an archive, cut or damaged header, bad check field
  Dictionary,   // the dictionary digest differs
  Digest,       // an entry decoded to other bytes than its digest
  EntryLength,  // an entry decoded to fewer bytes than its size
  StreamEnd,    // the coded stream did not end where the trailer begins
  Decoder,      // the decoder ran far past the stream, or the filter's head was impossible
  Transform,    // the text transform's own checks: side stream, codewords
};
const char* caughtName(Caught caught);

// The folder with the test dictionary (the same words as the program's test
// copy uses) and, beside it, the same words in another order.
const std::filesystem::path& dictionaryFolder();
std::string testDictionary();
std::string reorderedDictionary();

Bytes pack(const std::vector<Original>& files, int level, bool executableFilter, bool checks = true);
Extraction extract(const Bytes& archive, const std::string& dictionary = testDictionary());

// The rule, applied: an empty string when the damaged archive was refused
// properly, else what went wrong.
std::string ruleBroken(const Extraction& extraction, const std::vector<Original>& originals);
// Which check caught it (NotCaught when the result is Ok).
Caught caughtBy(const Result& result);

// Where the parts of an archive lie.
struct Layout {
  std::size_t checksField = 0;   // offset of the "-k" in the first line
  std::size_t firstLineEnd = 0;  // offset of the first line's CR
  std::size_t headerEnd = 0;     // offset just past 0x1A: the coded stream's start
  std::size_t streamEnd = 0;     // offset where the trailer (side stream, length field) begins
  std::size_t sideLength = 0;    // bytes of the side stream
};
Layout layoutOf(const Bytes& archive);

// Test inputs: a text of the test dictionary's words, a binary file, x86-like code.
Bytes textFile(std::size_t length);
Bytes binaryFile(std::size_t length, std::uint32_t seed);
Bytes codeFile(std::size_t length);

}  // namespace korvanth::damage
