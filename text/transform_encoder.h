// The forward text transform of one file, in memory: dictionary words become
// codewords, capitals and some punctuation become markers, colliding bytes
// are escaped, and word-gap line breaks become side-stream decisions.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "text/side_events.h"
#include "text/word_dictionary.h"

namespace korvanth {

struct TransformedFile {
  int flags = 0;                    // the flags it was transformed with
  std::vector<std::uint8_t> bytes;  // the flag byte (exchanged), then the content
  SideEventLog side;
  // Where the console progress is shown: before the byte at `offset` is
  // coded, the input position reached is `percent` of the file.
  struct ProgressMark {
    std::size_t offset;
    double percent;
  };
  std::vector<ProgressMark> progress;
};

// Transforms `input` (at least one byte) with the flags `flags` (the
// detected value, or 0 for a raw pass). `fileSize` is the stored size of
// the whole file, which the side-stream contexts depend on.
TransformedFile transformFile(std::span<const std::uint8_t> input, int flags, std::int64_t fileSize,
                              const WordDictionary& dictionary);

}  // namespace korvanth
