// The adaptive model of the line-break side stream: per context cell (the
// character before a gap and the gap's column), counts of spaces and line
// breaks. Encoder and decoder each own one and update it identically.
#pragma once

#include <array>
#include <cstdint>

namespace korvanth {

inline constexpr int kPrevClasses = 15;    // letter pairs a-b .. y-z, comma, period/apostrophe
inline constexpr int kColumnClasses = 17;  // min(column, 80) / 5
inline constexpr int kBreakCells = kPrevClasses * kColumnClasses;
inline constexpr int kNoBreakCell = -1;

// Line-break mode of a file: not yet known, CR LF, or lone LF.
inline constexpr int kModeUnknown = 0, kModeCrLf = 1, kModeLf = 2;

// The one file size for which upper-case letters around a gap count as lower case.
inline constexpr std::int64_t kCaseFoldedFileSize = 768771;

// The cell of a gap between `prev` and `next` (-1 = end of input) at the
// 1-based `column`, or kNoBreakCell when the gap is not modelled.
int breakCell(int prev, int next, std::int64_t column, std::int64_t fileSize);

class LineBreakModel {
 public:
  static constexpr int kStep = 4;
  static constexpr int kHalvingSum = 32768;

  LineBreakModel() { reset(); }
  void reset();
  int spaceCount(int cell) const { return counts_[cell].space; }
  int breakCount(int cell) const { return counts_[cell].lineBreak; }
  void update(int cell, bool lineBreak);

 private:
  struct Counts {
    std::int32_t space, lineBreak;
  };
  std::array<Counts, kBreakCells> counts_;
};

}  // namespace korvanth
