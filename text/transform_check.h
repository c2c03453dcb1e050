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

bool decodesExactly(const TransformedFile& transformed, FileContent& input, std::int64_t fileSize,
                    const WordDictionary& dictionary);
bool decodesExactly(const TransformedFile& transformed, std::span<const std::uint8_t> input, std::int64_t fileSize,
                    const WordDictionary& dictionary);

// The flags a file is transformed with: the detected ones, without the
// newline-space toggle when the file ends in a line feed and one space,
// which the toggle would lose.
int flagsToTry(FileContent& input, int detectedFlags);

// The form in which a file is coded: transformed with flagsToTry() when
// that decodes exactly, else the raw pass (flags 0).
TransformedFile transformSafely(std::span<const std::uint8_t> input, int detectedFlags, std::int64_t fileSize,
                                const WordDictionary& dictionary);

}  // namespace korvanth
