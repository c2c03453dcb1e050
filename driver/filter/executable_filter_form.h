// The filtered form of a file: the mode byte, the exception list when there
// is one (a 16-bit count and 24-bit position deltas, little-endian) and the
// converted bytes. These pieces are what the two public functions are made of.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "driver/filter/executable_filter_analysis.h"
#include "driver/filter/executable_filter_passes.h"

namespace korvanth::exe {

// The mode byte of a form without a list; the byte one higher has a list.
inline constexpr std::uint8_t kUnfilteredMode = 0;
std::uint8_t filterModeFor(const FilterSettings& settings);

// What a mode byte says; nothing for the modes that leave the file unchanged.
struct ModeMeaning {
  FilterSettings settings;
  bool hasList = false;
};
std::optional<ModeMeaning> readFilterMode(std::uint8_t mode);

// The form of `file` converted with `settings`, listing those records whose
// converted neighbour is of an enabled type. Nothing when the list does not
// fit the format (more than 65,535 entries or a delta of 2^24 or more).
// The result is not checked against the inverse.
std::optional<std::vector<std::uint8_t>> encodeFilteredForm(std::span<const std::uint8_t> file,
                                                            const FilterSettings& settings,
                                                            std::span<const ExceptionRecord> records);

}  // namespace korvanth::exe
