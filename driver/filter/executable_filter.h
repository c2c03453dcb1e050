// Makes x86 code easier to model: the relative targets of CALL (E8) and JMP
// (E9) become absolute, so repeated calls to one routine repeat their bytes.
// The filtered form starts with the filter mode (and, when needed, a list of
// positions the inverse must leave alone) and is exactly invertible.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace korvanth {

// The filtered form of a whole file: n + 1 bytes, or n + 3 + 3N with N
// exceptions. Files it cannot convert exactly are stored with mode 0.
std::vector<std::uint8_t> filterExecutable(std::span<const std::uint8_t> file);

// The file back from its filtered form. Any bytes are accepted: a damaged
// form gives wrong bytes but is never read or written out of bounds.
std::vector<std::uint8_t> unfilterExecutable(std::span<const std::uint8_t> filtered);
// The same, restored within the form's own buffer: the file is the part of
// `filtered` returned.
std::span<const std::uint8_t> unfilterInPlace(std::span<std::uint8_t> filtered);

}  // namespace korvanth
