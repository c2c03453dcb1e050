// The text preprocessing of one run: the dictionary, per-file detection of
// the transform's features, the word-replacing encoder and decoder, and the
// line-break side stream stored at the end of the archive.
//
// The transform knows nothing of the coder: it writes the transformed bytes
// to a ByteOutput and reads them back from a ByteInput, one call per byte,
// and hands the side stream's trailer over as bytes. Its messages (the
// dictionary's load, a file's progress) go to the run's RunMessages.
//
// Every stop of the preprocessing is a TextTransformError (see
// text/text_transform_error.h): its what() is the console line, and its
// reason says why (the library turns it into a status, the program into an
// exit code).
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "model/primitives/byte_channels.h"
#include "model/primitives/run_messages.h"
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
  // Starts a run: loads the dictionary at `dictionaryPath`, reporting its
  // progress to `messages` (nullptr: silent), which also receives every
  // file's progress later. Throws TextTransformError (exit code 1) when it
  // cannot be opened or read, or memory runs out. `seeContent`, when given,
  // is shown the file's bytes as they were read, before they are loaded (so
  // that a caller can take their digest without reading the file again).
  TextTransform(std::string dictionaryPath, RunMessages* messages,
                const std::function<void(std::span<const std::uint8_t>)>& seeContent = {});

  // "tindra.dic" in the directory of the running executable; just the file
  // name when that directory cannot be found.
  static std::string dictionaryPathBesideExecutable();

  // Feature flags for one whole input file (sampled as the format defines).
  int detectTextFlags(std::span<const std::uint8_t> file) const;
  int detectTextFlags(FileContent& file) const;

  // Compression: writes `input` (the file's bytes after any executable
  // filter, at least one byte) transformed to `coded`, using the flags detected for the
  // file. `storedFileSize` is the size in the archive's file list (the side
  // stream's contexts depend on it); -1 means input.size().
  // Whenever the transformed file would not decode to `input` exactly, the
  // file is coded with the transform off instead.
  void encodeFile(std::span<const std::uint8_t> input, int detectedFlags, ByteOutput& coded,
                  std::int64_t storedFileSize = -1);
  // The same for a file that is read again for each pass instead of being
  // held in memory; throws InputChanged when it gives fewer bytes than its
  // size or changes between the passes.
  void encodeFile(FileContent& input, int detectedFlags, ByteOutput& coded, std::int64_t storedFileSize = -1);
  // Bytes of side stream produced (compression) or read (extraction) so far.
  std::int64_t sideStreamLength() const;
  // The bytes that close the archive: the side stream and its length. Call
  // once, after the main stream's flush.
  std::vector<std::uint8_t> finishSideTrailer();

  // Extraction, in two steps. First: the length of the side stream named by
  // the last four bytes of an archive of `archiveLength` bytes (`lengthField`,
  // empty when they could not be read); 0 when there is none. Throws
  // TextTransformError (exit code 1) when it names no valid stream.
  static std::uint32_t sideStreamLengthInTrailer(std::span<const std::uint8_t> lengthField,
                                                 std::int64_t archiveLength);
  // Then: takes the side stream read from just before the length field
  // (`stream`, which must hold the `expectedLength` bytes the first step
  // gave; empty for none). Afterwards sideStreamLength() is its length.
  void readSideTrailer(std::span<const std::uint8_t> stream, std::uint32_t expectedLength);
  // Decodes `length` (at least 1) bytes of one file, read through `coded`,
  // into `output`; throws TextTransformError on a corrupted codeword (exit
  // code 2) or side stream (exit code 1).
  void decodeFile(ByteInput& coded, std::int64_t length, ByteOutput& output, std::int64_t storedFileSize = -1);

  const WordDictionary& dictionary() const { return dictionary_; }
  // The flags the last file was coded with: 0 when it was coded with the
  // transform off.
  int lastFileFlags() const { return lastFileFlags_; }

 private:
  // Codes `input` transformed with `flags`; throws InputChanged when the
  // output is not what the check made (`checked`, if given).
  void codePass(FileContent& input, int flags, std::int64_t fileSize, ByteOutput& coded,
                const TransformDigest* checked);

  RunMessages* messages_;
  WordDictionary dictionary_;
  LineBreakSideEncoder sideEncoder_;
  LineBreakSideDecoder sideDecoder_;
  bool extracting_ = false;
  int lastFileFlags_ = 0;
};

}  // namespace korvanth
