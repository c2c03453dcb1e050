/*
 * Rewrites CALL and JMP operands in place, forward in convertCode and back in restoreCode, each
 * picking a 2-byte or 4-byte walk by the width. Both directions have to accept and reject the same
 * candidates in the same order, or the scans fall out of step. Where a converted neighbour has
 * altered a rejected candidate's operand, the inverse cannot tell from the bytes and relies on
 * ExceptionCursor.
 */
#include "driver/filter/executable_filter_passes.h"

namespace korvanth::exe {

ExceptionCursor::ExceptionCursor(std::span<const std::uint8_t> deltas) : deltas_(deltas) {
  if (deltas_.size() >= kDeltaBytes) {
    position_ = readDelta(0);
    next_ = 1;
  }
}

std::int64_t ExceptionCursor::readDelta(std::size_t index) const {
  const std::size_t at = index * kDeltaBytes;
  // Little-endian: the hex bytes 10 00 01 give 65552.
  return deltas_[at] | (deltas_[at + 1] << 8) | (deltas_[at + 2] << 16);
}

// Deltas 5 and 3 match position 5, then 8. Only the next listed position is compared, so calls
// must come in ascending order; a listed position passed without a call blocks the later entries.
bool ExceptionCursor::take(std::int64_t p) {
  if (p != position_) return false;
  if (next_ < deltas_.size() / kDeltaBytes) {
    position_ += readDelta(next_++);
  } else {
    // Scan positions start at 0, so -1 matches nothing after the last entry.
    position_ = -1;
  }
  return true;
}

namespace {

void convertTwoByte(CodeView<std::uint8_t> code, const FilterSettings& settings) {
  const std::int64_t length = code.positions();
  std::int64_t pos = 0;
  if (hasRangedPass(length)) {
    pos = runScanPass(pos, rangedPassBudget(length), kTwoBytes, [&](std::int64_t p) {
      const int type = candidateType(code.opcode(p));
      if (type == kNotCandidate) return false;
      const Conversion c = convertRanged(code.operand(p, kTwoBytes), p, length, kTwoByteMask);
      if (c.kind == TargetKind::Left) return false;
      // A disabled type keeps its bytes but still returns true, as in the analysis, so the scan
      // takes the same path whichever types are enabled.
      if (settings.converts(type)) code.storeOperand(p, kTwoBytes, c.stored);
      return true;
    });
  }
  if (length - pos > 0) {
    runScanPass(pos, length - pos, kTwoBytes, [&](std::int64_t p) {
      const int type = candidateType(code.opcode(p));
      if (type == kNotCandidate) return false;
      if (settings.converts(type)) code.storeOperand(p, kTwoBytes, convertPlain(code.operand(p, kTwoBytes), p));
      return true;
    });
  }
}

void convertFourByte(CodeView<std::uint8_t> code, const FilterSettings& settings) {
  const std::int64_t length = code.positions();
  runScanPass(0, length, kFourBytes, [&](std::int64_t p) {
    const int type = candidateType(code.opcode(p));
    if (type == kNotCandidate) return false;
    const Conversion c = convertRanged(code.operand(p, kFourBytes), p, length, kFourByteMask);
    if (c.kind == TargetKind::Left) return false;
    if (settings.converts(type)) code.storeOperand(p, kFourBytes, c.stored);
    return true;
  });
}

void restoreTwoByte(CodeView<std::uint8_t> code, const FilterSettings& settings, ExceptionCursor& exceptions) {
  const std::int64_t length = code.positions();
  std::int64_t pos = 0;
  if (hasRangedPass(length)) {
    pos = runScanPass(pos, rangedPassBudget(length), kTwoBytes, [&](std::int64_t p) {
      const int type = candidateType(code.opcode(p));
      if (type == kNotCandidate) return false;
      const auto d = restoreRanged(code.operand(p, kTwoBytes), p, length, kTwoByteMask);
      // The cursor is asked before the type is checked: a listed position may itself be of a
      // disabled type, since listing goes by its neighbour's opcode, and must still be used up.
      if (!d || exceptions.take(p)) return false;
      if (settings.converts(type)) code.storeOperand(p, kTwoBytes, *d);
      return true;
    });
  }
  if (length - pos > 0) {
    runScanPass(pos, length - pos, kTwoBytes, [&](std::int64_t p) {
      const int type = candidateType(code.opcode(p));
      // No range test applies here, so only the list exempts a candidate; the cursor goes on from
      // where the ranged pass left it.
      if (type == kNotCandidate || exceptions.take(p)) return false;
      if (settings.converts(type)) code.storeOperand(p, kTwoBytes, restorePlain(code.operand(p, kTwoBytes), p));
      return true;
    });
  }
}

void restoreFourByte(CodeView<std::uint8_t> code, const FilterSettings& settings, ExceptionCursor& exceptions) {
  const std::int64_t length = code.positions();
  runScanPass(0, length, kFourBytes, [&](std::int64_t p) {
    const int type = candidateType(code.opcode(p));
    if (type == kNotCandidate) return false;
    const auto d = restoreRanged(code.operand(p, kFourBytes), p, length, kFourByteMask);
    if (!d || exceptions.take(p)) return false;
    if (settings.converts(type)) code.storeOperand(p, kFourBytes, *d);
    return true;
  });
}

}  // namespace

void convertCode(std::span<std::uint8_t> file, const FilterSettings& settings) {
  const CodeView<std::uint8_t> code(file);
  if (code.positions() == 0) return;
  if (settings.width == kTwoBytes) {
    convertTwoByte(code, settings);
  } else {
    convertFourByte(code, settings);
  }
}

// Advances `exceptions`, so each run needs a fresh cursor.
void restoreCode(std::span<std::uint8_t> file, const FilterSettings& settings, ExceptionCursor& exceptions) {
  const CodeView<std::uint8_t> code(file);
  if (code.positions() == 0) return;
  if (settings.width == kTwoBytes) {
    restoreTwoByte(code, settings, exceptions);
  } else {
    restoreFourByte(code, settings, exceptions);
  }
}

}  // namespace korvanth::exe
