// Buffers through the library, as a user of include/korvanth/ codes them: a
// one-entry archive in memory (the same bytes korvanth::compress writes),
// and its extraction, each run with its Text events collected, so that the
// model tests read the lines the models print ("BMP 70x46 ", "JPEG 96x72 ")
// while an entry is coded and decoded. The dictionary is always named:
// tests never depend on one beside the test program.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "korvanth/korvanth.hpp"

namespace korvanth::test {

using Bytes = std::vector<std::uint8_t>;

// The dictionary the program ships with (data/tindra.dic of the sources).
std::string shippedDictionary();

struct PackOptions {
  int level = 0;
  bool executableFilter = false;
  std::string dictionaryPath = shippedDictionary();
  int format = 1;
};

struct Packed {
  Result result;
  Bytes archive;
  std::int64_t codedBytes = 0;  // main-stream bytes of the entry (its EntryEnd event)
  std::string entryText;        // the Text events while the entry was coded: the models' lines
  std::string runText;          // every Text event of the run (dictionary lines too)
};

struct Unpacked {
  Result result;
  Bytes data;             // the entry, when it was committed
  std::string entryText;  // the Text events while the entry was decoded
  std::string runText;
};

// `data` as the one entry "data" of an archive.
Packed pack(std::span<const std::uint8_t> data, const PackOptions& options = {});

// The one entry of `archive`.
Unpacked unpack(std::span<const std::uint8_t> archive, const std::string& dictionaryPath = shippedDictionary());

struct RoundTrip {
  Packed packed;
  Unpacked unpacked;
  // Both runs succeeded, the entry came back exactly, and decoding printed
  // the same model lines as coding (both sides saw the same images).
  bool exact(std::span<const std::uint8_t> data) const;
};

// pack() then unpack() with the same dictionary.
RoundTrip roundTrip(std::span<const std::uint8_t> data, const PackOptions& options = {});

}  // namespace korvanth::test
