/*
 * Sorts a word gap into a context cell and keeps, per cell, the adaptive counts that the side
 * coder divides its range by.
 */
#include "text/line_break_model.h"

#include <algorithm>

#include "text/transform_flags.h"

namespace korvanth {
namespace {

constexpr std::int64_t kWidestColumn = 80;
constexpr std::int64_t kColumnsPerClass = 5;
constexpr int kCommaClass = 13, kStopClass = 14;

}  // namespace

int breakCell(int prev, int next, std::int64_t column, std::int64_t fileSize) {
  if (fileSize == kCaseFoldedFileSize) {
    prev = toLower(prev);
    next = toLower(next);
  }
  if (!isLower(next)) return kNoBreakCell;
  int prevClass;
  if (isLower(prev)) prevClass = (prev - 'a') / 2;
  else if (prev == ',') prevClass = kCommaClass;
  else if (prev == '.' || prev == '\'') prevClass = kStopClass;
  else return kNoBreakCell;
  const auto columnClass = static_cast<int>(std::clamp<std::int64_t>(column, 0, kWidestColumn) / kColumnsPerClass);
  // After 'c' at column 72 the classes are 1 and 14, so the cell is 1 * 17 + 14 = 31.
  return prevClass * kColumnClasses + columnClass;
}

void LineBreakModel::reset() { counts_.fill(Counts{1, 1}); }

void LineBreakModel::update(int cell, bool lineBreak) {
  Counts& c = counts_[cell];
  if (lineBreak) c.lineBreak += kStep;
  else c.space += kStep;
  // Halving rounds up, so no count drops to 0 and both outcomes stay codable. The sum stays below
  // 32768, which leaves the coder a nonzero quotient.
  if (c.space + c.lineBreak >= kHalvingSum) {
    c.space = (c.space + 1) / 2;
    c.lineBreak = (c.lineBreak + 1) / 2;
  }
}

}  // namespace korvanth
