// The state every model reads while a bit is predicted: the byte being coded,
// the history of completed bytes, the run's generator and table memory, and
// where the models' rare messages go.
// One CodingState belongs to one coded stream.
#pragma once

#include <cstdint>

#include "model/primitives/history_state.h"
#include "model/primitives/run_messages.h"
#include "model/primitives/table_memory.h"

namespace korvanth {

// In format 1 the history holds the last 4 MiB of coded bytes, whatever the
// level.
inline constexpr std::uint32_t kHistorySize = 1u << 22;
inline constexpr std::uint32_t kHistoryMask = kHistorySize - 1;

// Bytes per memory unit at level 0; each level doubles it.
inline constexpr int kMemoryUnitAtLevelZero = 0x40000;
// In format 2 the history is this many memory units.
inline constexpr int kHistoryUnitsInFormat2 = 16;

inline int memoryUnitForLevel(int level) { return kMemoryUnitAtLevelZero << level; }

// What an archive's format decides about the coding, fixed for the whole
// stream and handed to the models when they are made: format 1 keeps every
// rule as it always was, format 2 mends what format 1 got wrong on large
// inputs. Nothing else differs between the two.
struct FormatRules {
  int version = 1;
  std::uint32_t historySize = kHistorySize;  // a power of two, at most 2^31
  // The JPEG mode ends when the bytes after its start pattern are not a
  // well-formed header (else it lasts until scan data has started).
  bool checkJpegHeader = false;
  // The BMP test also wants 24 bits per pixel.
  bool checkBmpBitsPerPixel = false;

  static FormatRules forVersion(int version, int level) {
    FormatRules rules;
    rules.version = version;
    if (version >= 2) {
      rules.historySize = static_cast<std::uint32_t>(kHistoryUnitsInFormat2) *
                          static_cast<std::uint32_t>(memoryUnitForLevel(level));
      rules.checkJpegHeader = true;
      rules.checkBmpBitsPerPixel = true;
    }
    return rules;
  }
};

struct CodingState {
  CodingState(TableMemory& tableMemory, std::uint8_t* historyBuffer, int unit, const FormatRules& formatRules = {})
      : memory(tableMemory),
        history(historyBuffer),
        memoryUnit(unit),
        rules(formatRules),
        historyMask(formatRules.historySize - 1) {}

  TableMemory& memory;
  std::uint8_t* history;  // rules.historySize bytes, zero at start
  int memoryUnit;         // 0x40000 << level bytes
  FormatRules rules;
  std::uint32_t historyMask;  // rules.historySize - 1
  TransitionRandom random;
  // Where the models report what they recognise (an image, a JPEG); set by
  // the run's owner, nullptr for silence.
  RunMessages* messages = nullptr;

  int lastBit = 0;      // the bit just coded
  int partialByte = 1;  // bits of the current byte behind a leading 1
  int bitPosition = 0;  // bits of the current byte already coded, 0..7
  std::int64_t historyPosition = 0;  // completed bytes so far
  std::uint32_t recentBytes = 0;     // last four bytes, newest lowest

  // Records `bit` as just coded: extends the partial byte and, when the byte
  // is complete, appends it to the history. Returns whether a byte completed.
  bool recordBit(int bit) {
    lastBit = bit;
    partialByte = 2 * partialByte + bit;
    const bool byteDone = partialByte >= 256;
    if (byteDone) {
      const int b = partialByte - 256;
      history[static_cast<std::uint32_t>(historyPosition) & historyMask] = static_cast<std::uint8_t>(b);
      ++historyPosition;
      recentBytes = (recentBytes << 8) + static_cast<std::uint32_t>(b);
      partialByte = 1;
    }
    bitPosition = (bitPosition + 1) & 7;
    return byteDone;
  }

  // The position as the models' 32-bit bookkeeping sees it: the same number
  // below 2 GiB, wrapping modulo 2^32 beyond (format 2 only gets there).
  std::int32_t position32() const {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(historyPosition));
  }

  // The byte k places back (k = 1 is the last completed byte). Any k is
  // safe: the distance wraps around the history.
  std::uint8_t back(std::int32_t k) const {
    return history[(static_cast<std::uint32_t>(historyPosition) - static_cast<std::uint32_t>(k)) & historyMask];
  }
  // The byte with absolute index `index`, modulo the history size.
  std::uint8_t at(std::int64_t index) const {
    return history[static_cast<std::uint32_t>(index) & historyMask];
  }
  int nextState(int state, int bit) { return korvanth::nextState(state, bit, random); }
};

}  // namespace korvanth
