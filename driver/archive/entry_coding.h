// The one composition of the coding chain that packing and extraction share:
// for each entry, the executable filter (when the archive uses it) and the
// text transform in front of the main coder, in both directions.
#pragma once

#include <cstdint>

#include "coder/byte_stream.h"
#include "coder/stream_coder.h"
#include "driver/archive/archive_header.h"
#include "text/file_content.h"
#include "text/text_transform.h"

namespace korvanth {

// Packing: codes one entry of `size` bytes read from `content`. With
// `filter`, entries of 3 bytes or more are filtered first, which needs the
// whole entry in memory. Throws InputChanged when the content does not read
// as `size` bytes, or reads differently between passes.
// The filter's copies of the entry are counted in `memory`.
void encodeEntry(FileContent& content, std::int64_t size, int detectedFlags, bool filter, TextTransform& transform,
                 MainStreamEncoder& encoder, TableMemory& memory);

// Extraction: decodes one entry into `out`. With `restore`, a filtered entry
// is turned back into the original before it reaches `out`; without, the
// filtered form is decoded and dropped (its bytes are not wanted). Throws
// DamagedStream when the filter's header cannot be right.
void decodeEntry(const ArchiveEntry& entry, bool executableFlag, bool restore, TextTransform& transform,
                 MainStreamDecoder& decoder, ByteSink& out, TableMemory& memory);

}  // namespace korvanth
