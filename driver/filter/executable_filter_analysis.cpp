#include "driver/filter/executable_filter_analysis.h"

#include <algorithm>

namespace korvanth::exe {
namespace {

// targetFlags bits. A target value is written over the low six bits only:
// bits 6 and 7 keep marking left candidates, whose exceptions are still to
// be found when a neighbour's target lands on them.
constexpr std::uint8_t kTwoByteTargetBits = 0x03;     // 1: reached by a CALL, 2: by a JMP
constexpr std::uint8_t kTwoByteCallTarget = 0x01;
constexpr std::uint8_t kTwoByteRepeatedBit = 0x04;
constexpr std::uint8_t kTwoByteRepeatedTarget = 0x07;
constexpr std::uint8_t kFourByteTargetBits = 0x18;    // 8: reached by a CALL, 16: by a JMP
constexpr std::uint8_t kFourByteCallTarget = 0x08;
constexpr std::uint8_t kFourByteRepeatedBit = 0x20;
constexpr std::uint8_t kFourByteRepeatedTarget = 0x38;
constexpr std::uint8_t kTwoByteLeft = 0x40;
constexpr std::uint8_t kFourByteLeft = 0x80;
constexpr std::uint8_t kLeftMarks = kTwoByteLeft | kFourByteLeft;

// Every registered target lies below max(L, 2^16); a few spare bytes past L.
constexpr std::int64_t kFlagsBeyondEnd = 4;

// Past this position the 2-byte analysis reads displacements as signed.
constexpr std::int64_t kSignedTargetsFrom = 32768;

void storeTarget(std::uint8_t& flags, std::uint8_t value) {
  flags = static_cast<std::uint8_t>((flags & kLeftMarks) | value);
}

std::int64_t positive(std::int64_t x) { return std::max<std::int64_t>(0, x); }

// Candidates gained over candidates lost for one width (the A of the choice).
std::int64_t gain(const TargetCounts& c) {
  return positive(std::int64_t{c.repeatedCalls[0]} + c.repeatedCalls[1] - c.outsideCalls[0] - c.outsideCalls[1]);
}

std::int64_t gain(const TargetCounts& c, int type) {
  return positive(std::int64_t{c.repeatedCalls[type]} - c.outsideCalls[type]);
}

}  // namespace

ExecutableAnalysis::ExecutableAnalysis(std::span<const std::uint8_t> file)
    : code_(file),
      length_(code_.positions()),
      targetFlags_(static_cast<std::size_t>(std::max(length_ + kFlagsBeyondEnd, kTwoByteRange)), 0) {
  if (length_ == 0) return;
  analyseTwoByte();
  analyseFourByte();
}

void ExecutableAnalysis::registerTwoByteTarget(std::int64_t target, int type) {
  std::uint8_t& flags = targetFlags_[static_cast<std::size_t>(target)];
  TargetCounts& c = counts16_;
  if ((flags & kTwoByteTargetBits) == 0) {
    ++c.singleTargets[type];
    storeTarget(flags, static_cast<std::uint8_t>(type + 1));
  } else if (flags & kTwoByteRepeatedBit) {
    ++c.repeatedCalls[type];
  } else {
    const int first = (flags & kTwoByteCallTarget) ? kCallType : kJumpType;
    --c.singleTargets[first];
    ++c.repeatedCalls[first];
    storeTarget(flags, kTwoByteRepeatedTarget);
    ++c.repeatedCalls[type];
  }
}

void ExecutableAnalysis::registerFourByteTarget(std::int64_t target, int type) {
  std::uint8_t& flags = targetFlags_[static_cast<std::size_t>(target)];
  TargetCounts& c = counts32_;
  if ((flags & kFourByteTargetBits) == 0) {
    ++c.singleTargets[type];
    storeTarget(flags, static_cast<std::uint8_t>(kFourByteCallTarget * (type + 1)));
  } else if (flags & kFourByteRepeatedBit) {
    ++c.repeatedCalls[type];
  } else {
    const int first = (flags & kFourByteCallTarget) ? kCallType : kJumpType;
    --c.singleTargets[first];
    ++c.repeatedCalls[first];
    storeTarget(flags, kFourByteRepeatedTarget);
    ++c.repeatedCalls[type];
  }
}

// A left candidate at q = p - 1 reads the opcode at p and the low byte p
// stores as its operand; if that reads as a converted displacement (the
// inverse converts the same set of values), q must be listed.
void ExecutableAnalysis::noteTwoByteException(std::int64_t p, std::uint32_t stored) {
  if (p < 1 || !(targetFlags_[static_cast<std::size_t>(p - 1)] & kTwoByteLeft)) return;
  const std::int64_t q = p - 1;
  const std::uint32_t seen = code_.opcode(p) | ((stored & 0xFF) << 8);
  if (convertRanged(seen, q, length_, kTwoByteMask).kind != TargetKind::Left) exceptions16_.push_back({q, code_.opcode(p)});
}

// The same for the left candidates at p - 3 .. p - 1, whose 4-byte operand
// reaches into p's.
void ExecutableAnalysis::noteFourByteExceptions(std::int64_t p, std::uint32_t stored) {
  for (std::int64_t q = std::max<std::int64_t>(0, p - 3); q < p; ++q) {
    if (!(targetFlags_[static_cast<std::size_t>(q)] & kFourByteLeft)) continue;
    std::uint32_t seen = 0;
    for (std::int64_t i = q + kFourBytes; i > q; --i) {
      const std::uint8_t byte = i > p ? static_cast<std::uint8_t>(stored >> (8 * (i - p - 1))) : code_.byte(i);
      seen = (seen << 8) | byte;
    }
    if (convertRanged(seen, q, length_, kFourByteMask).kind != TargetKind::Left) exceptions32_.push_back({q, code_.opcode(p)});
  }
}

void ExecutableAnalysis::analyseTwoByte() {
  std::int64_t pos = 0;
  if (hasRangedPass(length_)) {
    pos = runScanPass(pos, rangedPassBudget(length_), kTwoBytes, [&](std::int64_t p) {
      const int type = candidateType(code_.opcode(p));
      if (type == kNotCandidate) return false;
      const Conversion c = convertRanged(code_.operand(p, kTwoBytes), p, length_, kTwoByteMask);
      if (c.kind == TargetKind::Left) {
        targetFlags_[static_cast<std::size_t>(p)] |= kTwoByteLeft;
        return false;
      }
      if (c.kind == TargetKind::Inside) {
        registerTwoByteTarget(c.stored, type);
      } else {
        ++counts16_.outsideCalls[type];
      }
      noteTwoByteException(p, c.stored);
      return true;
    });
  }
  if (length_ < kSignedTargetsFrom) return;
  // Beyond the ranged pass every candidate is converted; its target is
  // counted as a plain sum below 32768 and from a signed displacement above.
  if (kSignedTargetsFrom - pos > 0) {
    pos = runScanPass(pos, kSignedTargetsFrom - pos, kTwoBytes, [&](std::int64_t p) {
      const int type = candidateType(code_.opcode(p));
      if (type == kNotCandidate) return false;
      const std::uint32_t stored = convertPlain(code_.operand(p, kTwoBytes), p);
      registerTwoByteTarget(stored, type);
      noteTwoByteException(p, stored);
      return true;
    });
  }
  if (length_ - pos > 0) {
    runScanPass(pos, length_ - pos, kTwoBytes, [&](std::int64_t p) {
      const int type = candidateType(code_.opcode(p));
      if (type == kNotCandidate) return false;
      const std::uint32_t d = code_.operand(p, kTwoBytes);
      std::int64_t target = p + static_cast<std::int16_t>(d);
      if (target >= length_ && target >= kTwoByteRange) target -= kTwoByteRange;
      registerTwoByteTarget(target, type);
      noteTwoByteException(p, convertPlain(d, p));
      return true;
    });
  }
}

void ExecutableAnalysis::analyseFourByte() {
  runScanPass(0, length_, kFourBytes, [&](std::int64_t p) {
    const int type = candidateType(code_.opcode(p));
    if (type == kNotCandidate) return false;
    const Conversion c = convertRanged(code_.operand(p, kFourBytes), p, length_, kFourByteMask);
    if (c.kind == TargetKind::Left) {
      targetFlags_[static_cast<std::size_t>(p)] |= kFourByteLeft;
      return false;
    }
    if (c.kind == TargetKind::Inside) {
      registerFourByteTarget(c.stored, type);
    } else {
      ++counts32_.outsideCalls[type];
    }
    noteFourByteExceptions(p, c.stored);
    return true;
  });
}

std::optional<FilterSettings> ExecutableAnalysis::choose() const {
  const std::int64_t gain16 = gain(counts16_);
  const std::int64_t gain32 = gain(counts32_);
  if (gain16 + gain32 == 0) return std::nullopt;
  FilterSettings settings;
  if (gain16 > (3 * gain32) >> 1) {
    settings.width = kTwoBytes;
    settings.calls = (gain(counts16_, kCallType) * 5) >> 3 > counts16_.singleTargets[kCallType];
    settings.jumps = (gain(counts16_, kJumpType) * 5) >> 3 > counts16_.singleTargets[kJumpType];
  } else {
    settings.width = kFourBytes;
    const std::int64_t calls = gain(counts32_, kCallType);
    settings.calls = calls - (calls >> 3) > counts32_.singleTargets[kCallType];
    settings.jumps = gain(counts32_, kJumpType) >> 1 > counts32_.singleTargets[kJumpType];
  }
  if (!settings.calls && !settings.jumps) return std::nullopt;
  return settings;
}

}  // namespace korvanth::exe
