#include "driver/filter/executable_filter.h"

#include <algorithm>
#include <limits>

#include "driver/filter/executable_filter_analysis.h"
#include "driver/filter/executable_filter_form.h"
#include "driver/filter/executable_filter_passes.h"

namespace korvanth {
namespace exe {
namespace {

// Modes 1..16 are read as "unchanged"; the converting ones start above.
constexpr std::uint8_t kLastUnchangedMode = 16;
// Mode = base + 2 with CALLs + 4 with JMPs (+ 1 with a list).
constexpr std::uint8_t kTwoByteModeBase = 15;
constexpr std::uint8_t kFourByteModeBase = 21;
constexpr std::uint8_t kFirstFourByteMode = 23;
constexpr std::uint8_t kListBit = 1;
constexpr std::uint8_t kCallsBit = 2;
constexpr std::uint8_t kJumpsBit = 4;

constexpr std::size_t kCountBytes = 2;
constexpr std::size_t kMaxExceptions = 0xFFFF;
constexpr std::int64_t kDeltaLimit = std::int64_t{1} << 24;

// Archive sizes are signed 32-bit, and 4-byte targets must not wrap past L.
constexpr std::size_t kLargestFilteredFile = std::numeric_limits<std::int32_t>::max();

std::vector<std::uint8_t> unfiltered(std::span<const std::uint8_t> file) {
  std::vector<std::uint8_t> out;
  out.reserve(file.size() + 1);
  out.push_back(kUnfilteredMode);
  out.insert(out.end(), file.begin(), file.end());
  return out;
}

void appendLittleEndian(std::vector<std::uint8_t>& out, std::uint32_t value, std::size_t bytes) {
  for (std::size_t i = 0; i < bytes; ++i, value >>= 8) out.push_back(static_cast<std::uint8_t>(value));
}

// The positions to list as deltas, or nothing when they cannot be written.
std::optional<std::vector<std::uint32_t>> listDeltas(const FilterSettings& settings,
                                                     std::span<const ExceptionRecord> records) {
  std::vector<std::uint32_t> deltas;
  std::int64_t previous = 0;
  for (const ExceptionRecord& r : records) {
    if (!settings.converts(candidateType(r.opcode))) continue;
    const std::int64_t delta = r.position - previous;
    if (delta < 0 || delta >= kDeltaLimit || deltas.size() == kMaxExceptions) return std::nullopt;
    deltas.push_back(static_cast<std::uint32_t>(delta));
    previous = r.position;
  }
  return deltas;
}

}  // namespace

std::uint8_t filterModeFor(const FilterSettings& settings) {
  const int base = settings.width == kTwoBytes ? kTwoByteModeBase : kFourByteModeBase;
  return static_cast<std::uint8_t>(base + (settings.calls ? kCallsBit : 0) + (settings.jumps ? kJumpsBit : 0));
}

std::optional<ModeMeaning> readFilterMode(std::uint8_t mode) {
  if (mode <= kLastUnchangedMode) return std::nullopt;
  const bool twoByte = mode < kFirstFourByteMode;
  const int bits = mode - (twoByte ? kTwoByteModeBase : kFourByteModeBase);
  ModeMeaning meaning;
  meaning.settings.width = twoByte ? kTwoBytes : kFourBytes;
  meaning.settings.calls = (bits & kCallsBit) != 0;
  meaning.settings.jumps = (bits & kJumpsBit) != 0;
  meaning.hasList = (bits & kListBit) != 0;
  return meaning;
}

std::optional<std::vector<std::uint8_t>> encodeFilteredForm(std::span<const std::uint8_t> file,
                                                            const FilterSettings& settings,
                                                            std::span<const ExceptionRecord> records) {
  const auto deltas = listDeltas(settings, records);
  if (!deltas) return std::nullopt;
  std::vector<std::uint8_t> out;
  out.reserve(1 + kCountBytes + ExceptionCursor::kDeltaBytes * deltas->size() + file.size());
  const std::uint8_t mode = filterModeFor(settings);
  if (deltas->empty()) {
    out.push_back(mode);
  } else {
    out.push_back(static_cast<std::uint8_t>(mode + kListBit));
    appendLittleEndian(out, static_cast<std::uint32_t>(deltas->size()), kCountBytes);
    for (const std::uint32_t delta : *deltas) appendLittleEndian(out, delta, ExceptionCursor::kDeltaBytes);
  }
  const std::size_t dataStart = out.size();
  out.insert(out.end(), file.begin(), file.end());
  convertCode(std::span(out).subspan(dataStart), settings);
  return out;
}

}  // namespace exe

// The file is held beside one other buffer at a time: the per-position
// flags of the analysis, then the filtered form, which is checked in place.
std::vector<std::uint8_t> filterExecutable(std::span<const std::uint8_t> file) {
  using namespace exe;
  if (scannedPositions(file.size()) == 0 || file.size() > kLargestFilteredFile) return unfiltered(file);
  std::optional<FilterSettings> settings;
  std::vector<ExceptionRecord> exceptions;
  {
    const ExecutableAnalysis analysis(file);
    settings = analysis.choose();
    if (!settings) return unfiltered(file);
    exceptions = analysis.exceptions(settings->width);
  }
  auto form = encodeFilteredForm(file, *settings, exceptions);
  if (!form) return unfiltered(file);
  // Never lose data: a form that does not give the file back is not used.
  // The check restores the form where it lies, and converting the restored
  // file again gives the form back.
  const std::span<const std::uint8_t> restored = unfilterInPlace(*form);
  if (!std::ranges::equal(restored, file)) {
    form.reset();
    return unfiltered(file);
  }
  const std::size_t dataStart = form->size() - restored.size();
  convertCode(std::span(*form).subspan(dataStart), *settings);
  return std::move(*form);
}

std::span<const std::uint8_t> unfilterInPlace(std::span<std::uint8_t> filtered) {
  using namespace exe;
  if (filtered.empty()) return {};
  const auto meaning = readFilterMode(filtered[0]);
  std::span<std::uint8_t> rest = filtered.subspan(1);
  if (!meaning) return rest;
  ExceptionCursor exceptions;
  if (meaning->hasList) {
    // A form cut short inside its list holds no data.
    if (rest.size() < kCountBytes) return {};
    const std::size_t count = rest[0] | (rest[1] << 8);
    const std::size_t listBytes = ExceptionCursor::kDeltaBytes * count;
    if (rest.size() - kCountBytes < listBytes) return {};
    exceptions = ExceptionCursor(rest.subspan(kCountBytes, listBytes));
    rest = rest.subspan(kCountBytes + listBytes);
  }
  restoreCode(rest, meaning->settings, exceptions);
  return rest;
}

std::vector<std::uint8_t> unfilterExecutable(std::span<const std::uint8_t> filtered) {
  std::vector<std::uint8_t> form(filtered.begin(), filtered.end());
  const std::span<const std::uint8_t> file = unfilterInPlace(form);
  form.erase(form.begin(), form.begin() + (form.size() - file.size()));
  return form;
}

}  // namespace korvanth
