// The text preprocessing of one run: the dictionary, per-file detection of
// the transform's features, the word-replacing encoder and decoder, and the
// line-break side stream stored at the end of the archive.
//
// Every stop of the preprocessing is a TextTransformError (see
// text/text_transform_error.h): the caller prints what() on standard output
// and ends the process with exitCode().
#pragma once

#include <cstdint>
#include <cstdio>
#include <span>
#include <string>
#include <vector>

#include "coder/byte_stream.h"
#include "coder/stream_coder.h"
#include "text/file_content.h"
#include "text/line_break_side_coder.h"
#include "text/transform_check.h"
#include "text/transform_encoder.h"
#include "text/text_transform_error.h"
#include "text/word_dictionary.h"

namespace korvanth {

// The dictionary's file name, looked for beside the executable.
inline constexpr const char* kDictionaryFileName = "tindra.dic";

class TextTransform {
 public:
  // Starts a run: loads the dictionary at `dictionaryPath`, printing its
  // progress on `console`. Throws TextTransformError (exit code 1) when it
  // cannot be opened or read, or memory runs out.
  explicit TextTransform(std::string dictionaryPath, std::FILE* console = stdout);

  // "tindra.dic" in the directory of the running executable; just the file
  // name when that directory cannot be found.
  static std::string dictionaryPathBesideExecutable();

  // Feature flags for one whole input file (sampled as the format defines).
  int detectTextFlags(std::span<const std::uint8_t> file) const;
  int detectTextFlags(FileContent& file) const;

  // Compression: codes `input` (the file's bytes after any executable filter,
  // at least one byte) through `coder`, using the flags detected for the
  // file. `storedFileSize` is the size in the archive's file list (the side
  // stream's contexts depend on it); -1 means input.size().
  // Whenever the transformed file would not decode to `input` exactly, the
  // file is coded with the transform off instead.
  void encodeFile(std::span<const std::uint8_t> input, int detectedFlags, MainStreamEncoder& coder,
                  std::int64_t storedFileSize = -1);
  // The same for a file that is read again for each pass instead of being
  // held in memory; throws InputChanged when it gives fewer bytes than its
  // size or changes between the passes.
  void encodeFile(FileContent& input, int detectedFlags, MainStreamEncoder& coder, std::int64_t storedFileSize = -1);
  // Bytes of side stream produced (compression) or read (extraction) so far.
  std::int64_t sideStreamLength() const;
  // Appends the side stream and its length; call after the main stream's flush.
  void writeSideTrailer(ByteSink& archive);

  // Extraction: reads the trailer of an archive of `archiveLength` bytes;
  // afterwards sideStreamLength() is its side stream's length (0 when the
  // block is not valid). Leaves the file at its start.
  void readSideTrailer(std::FILE* archive, std::int64_t archiveLength);
  // Extraction: starts decoding the side stream read from the trailer.
  void startSideDecoding(std::vector<std::uint8_t> side) {
    extracting_ = true;
    sideDecoder_.start(std::move(side));
  }
  // Decodes `length` (at least 1) bytes of one file into `output`; throws
  // TextTransformError on a corrupted codeword (exit code 2) or side stream
  // (exit code 1).
  void decodeFile(MainStreamDecoder& coder, std::int64_t length, ByteSink& output, std::int64_t storedFileSize = -1);

  const WordDictionary& dictionary() const { return dictionary_; }
  // The flags the last file was coded with: 0 when it was coded with the
  // transform off.
  int lastFileFlags() const { return lastFileFlags_; }

 private:
  // Codes `input` transformed with `flags`; throws InputChanged when the
  // output is not what the check made (`checked`, if given).
  void codePass(FileContent& input, int flags, std::int64_t fileSize, MainStreamEncoder& coder,
                const TransformDigest* checked);

  std::FILE* console_;
  WordDictionary dictionary_;
  LineBreakSideEncoder sideEncoder_;
  LineBreakSideDecoder sideDecoder_;
  bool extracting_ = false;
  int lastFileFlags_ = 0;
};

}  // namespace korvanth
