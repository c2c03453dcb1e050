// The forward direction's look at the unconverted file: for each width it
// counts how often candidate targets repeat, and notes the left candidates
// whose operand a neighbour's conversion would turn into one the inverse
// converts. From the counts it chooses the width and the types to convert.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "driver/filter/executable_filter_passes.h"

namespace korvanth::exe {

// A position the inverse must leave alone, with the opcode of the converted
// candidate whose operand changed its bytes.
struct ExceptionRecord {
  std::int64_t position;
  std::uint8_t opcode;
  bool operator==(const ExceptionRecord&) const = default;
};

// Target statistics of one width, by candidate type (kCallType, kJumpType).
struct TargetCounts {
  std::int32_t repeatedCalls[2] = {0, 0};  // candidates whose target others share
  std::int32_t singleTargets[2] = {0, 0};  // targets reached by exactly one candidate
  std::int32_t outsideCalls[2] = {0, 0};   // candidates aiming shortly past the end
};

class ExecutableAnalysis {
 public:
  // Runs the 2-byte and then the 4-byte analysis over a file of more than 36 bytes.
  explicit ExecutableAnalysis(std::span<const std::uint8_t> file);

  // The settings to filter with, or nothing when the file is left alone.
  std::optional<FilterSettings> choose() const;

  const TargetCounts& counts(int width) const { return width == kTwoBytes ? counts16_ : counts32_; }
  const std::vector<ExceptionRecord>& exceptions(int width) const {
    return width == kTwoBytes ? exceptions16_ : exceptions32_;
  }

 private:
  void analyseTwoByte();
  void analyseFourByte();
  void registerTwoByteTarget(std::int64_t target, int type);
  void registerFourByteTarget(std::int64_t target, int type);
  void noteTwoByteException(std::int64_t p, std::uint32_t stored);
  void noteFourByteExceptions(std::int64_t p, std::uint32_t stored);

  CodeView<const std::uint8_t> code_;
  std::int64_t length_;                   // L, the number of scanned positions
  std::vector<std::uint8_t> targetFlags_;  // per position, see the flag constants
  TargetCounts counts16_;
  TargetCounts counts32_;
  std::vector<ExceptionRecord> exceptions16_;
  std::vector<ExceptionRecord> exceptions32_;
};

}  // namespace korvanth::exe
