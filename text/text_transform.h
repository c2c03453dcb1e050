// The text preprocessing of one run: the dictionary, per-file detection of
// the transform's features, the word-replacing encoder and decoder, and the
// line-break side stream stored at the end of the archive.
//
// Until the transform lands every file passes unchanged and the side stream
// stays empty (its trailer is four zero bytes).
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "coder/byte_stream.h"
#include "coder/stream_coder.h"

namespace korvanth {

class TextTransform {
 public:
  // Starts a run: resets the flags and loads the dictionary at `dictionaryPath`.
  explicit TextTransform(std::string dictionaryPath);

  // Feature flags for one whole input file (sampled as the format defines).
  int detectTextFlags(std::span<const std::uint8_t> file);

  // Compression: codes `input` (the file's bytes after any executable filter)
  // through `coder`, using the flags detected for the file.
  void encodeFile(std::span<const std::uint8_t> input, int detectedFlags, MainStreamEncoder& coder);
  // Bytes of side stream produced so far.
  std::int64_t sideStreamLength() const;
  // Appends the side stream and its length; call after the main stream's flush.
  void writeSideTrailer(ByteSink& archive);

  // Extraction: reads the trailer of an archive of `archiveLength` bytes;
  // afterwards sideStreamLength() is its side stream's length (0 when the
  // block is not valid). Leaves the file position unspecified.
  void readSideTrailer(std::FILE* archive, std::int64_t archiveLength);
  // Decodes `length` bytes of one file into `output`.
  void decodeFile(MainStreamDecoder& coder, std::int64_t length, ByteSink& output);

 private:
  std::string dictionaryPath_;
  std::vector<std::uint8_t> sideStream_;
};

}  // namespace korvanth
