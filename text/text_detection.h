// Per-file choice of the transform's features from a quick look at samples
// of the file: dictionary words, binary bytes, punctuation after letters,
// and line feeds between letters or followed by one space.
#pragma once

#include <cstdint>
#include <span>

#include "text/file_content.h"
#include "text/word_dictionary.h"

namespace korvanth {

// Sampling of the detection: five samples of 10240 bytes spread over files
// of 61440 bytes or more, the whole file otherwise.
inline constexpr int kDetectionSampleLength = 10240;
inline constexpr int kDetectionSampleCount = 5;

// The counts the detection judges by.
struct TextStatistics {
  std::int64_t foundWords = 0, binaryBytes = 0, afterLetter = 0, afterOther = 0;
  std::int64_t letterBreaks = 0, otherBreaks = 0, indentBreaks = 0;
  std::int64_t total = 0;  // the byte count the thresholds are relative to
  bool operator==(const TextStatistics&) const = default;
};

TextStatistics scanTextStatistics(std::span<const std::uint8_t> file, const WordDictionary& dictionary);
// The same, reading only the samples.
TextStatistics scanTextStatistics(FileContent& file, const WordDictionary& dictionary);
int flagsFromStatistics(const TextStatistics& statistics);

// The transform flags for a whole file.
inline int detectTextFlags(std::span<const std::uint8_t> file, const WordDictionary& dictionary) {
  return flagsFromStatistics(scanTextStatistics(file, dictionary));
}
inline int detectTextFlags(FileContent& file, const WordDictionary& dictionary) {
  return flagsFromStatistics(scanTextStatistics(file, dictionary));
}

}  // namespace korvanth
