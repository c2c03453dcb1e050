// The side stream: a range coder with carry propagation, independent of the
// main coder, that codes the space/line-break decisions of word gaps and one
// fair bit per file for its line-break mode. One stream serves a whole run
// and is stored at the very end of the archive, followed by its length.
#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include "coder/byte_stream.h"
#include "text/line_break_model.h"

namespace korvanth {

class LineBreakSideEncoder {
 public:
  LineBreakSideEncoder();
  void resetModel() { model_.reset(); }
  void codeDecision(int cell, bool lineBreak);
  void codeMode(int mode);
  // Bytes of side stream so far (the coder holds a few more back).
  std::int64_t length() const { return static_cast<std::int64_t>(out_.size()); }
  // Flushes and appends the side stream and its 32-bit little-endian length;
  // four zero bytes when nothing was ever coded.
  void writeTrailer(ByteSink& archive);
  const LineBreakModel& model() const { return model_; }

 private:
  static constexpr std::size_t kInitialCapacity = 10240;
  void normalise();
  void shiftLow();

  std::uint64_t low_ = 0;
  std::uint32_t range_ = 0xFFFFFFFFu;
  std::uint8_t cache_ = 0;
  std::uint32_t pendingFF_ = 0;
  std::vector<std::uint8_t> out_;
  std::int32_t symbols_ = 0;
  LineBreakModel model_;
};

class LineBreakSideDecoder {
 public:
  // Takes the side stream; throws TextTransformError when it is shorter than
  // the coder's five leading bytes. An empty stream is accepted: nothing can
  // be decoded from it.
  void start(std::vector<std::uint8_t> stream);
  void resetModel() { model_.reset(); }
  bool decodeDecision(int cell);  // true = line break
  int decodeMode();
  std::int64_t length() const { return static_cast<std::int64_t>(in_.size()); }

 private:
  void normalise();
  std::uint8_t nextByte();

  std::uint32_t code_ = 0;
  std::uint32_t range_ = 0xFFFFFFFFu;
  std::vector<std::uint8_t> in_;
  std::size_t readPos_ = 0;
  LineBreakModel model_;
};

// Reads the trailer block of an archive of `archiveLength` bytes: returns
// its side stream, empty when the length field is 0 or not below the
// archive's size. Leaves the file at its start. Throws TextTransformError
// when the block cannot be read.
std::vector<std::uint8_t> readSideTrailer(std::FILE* archive, std::int64_t archiveLength);

}  // namespace korvanth
