// The side stream: a range coder with carry propagation, independent of the
// main coder, that codes the space/line-break decisions of word gaps and one
// fair bit per file for its line-break mode. One stream serves a whole run
// and is stored at the very end of the archive, followed by its length.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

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
  // Flushes the coder and returns the trailer that closes the archive: the
  // side stream and its 32-bit little-endian length; four zero bytes when
  // nothing was ever coded.
  std::vector<std::uint8_t> finishTrailer();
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

// The trailer's length field: the last bytes of every archive.
inline constexpr int kSideLengthFieldBytes = 4;

// The length of the side stream that the length field of an archive of
// `archiveLength` bytes names (`lengthField`: its last four bytes, or empty
// when they could not be read). 0 when there is no side stream to read: the
// field is 0, not below the archive's size, or unreadable. Throws
// TextTransformError when the stream it names cannot be a valid one (it
// would overlap the field, or is shorter than the coder's leading bytes).
// The stream lies just before the field.
std::uint32_t sideStreamLengthInTrailer(std::span<const std::uint8_t> lengthField, std::int64_t archiveLength);

// The side stream read from before the length field: `stream` must hold the
// `expectedLength` bytes the field named (fewer: the read failed). Throws
// TextTransformError when it does not.
std::vector<std::uint8_t> checkedSideStream(std::span<const std::uint8_t> stream, std::uint32_t expectedLength);

}  // namespace korvanth
