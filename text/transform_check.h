// The encoder's safety net: a transformed file is decoded in memory, with
// the recorded side decisions, before anything of it is coded. Only when it
// gives back the input exactly, consuming every byte and every decision,
// may it be coded; otherwise the file is coded with the transform off.
#pragma once

#include <cstdint>
#include <span>

#include "text/transform_encoder.h"
#include "text/word_dictionary.h"

namespace korvanth {

bool decodesExactly(const TransformedFile& transformed, std::span<const std::uint8_t> input, std::int64_t fileSize,
                    const WordDictionary& dictionary);

// The form in which a file is coded: transformed with the detected flags
// (without the newline-space toggle when the file ends in a line feed and
// one space, which the toggle would lose) when that decodes exactly, else
// the raw pass (flags 0).
TransformedFile transformSafely(std::span<const std::uint8_t> input, int detectedFlags, std::int64_t fileSize,
                                const WordDictionary& dictionary);

}  // namespace korvanth
