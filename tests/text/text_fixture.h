// Helpers for the text transform tests: small dictionaries, byte strings,
// and an in-memory round trip through the transform and the real side coder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "text/line_break_side_coder.h"
#include "text/transform_decoder.h"
#include "text/transform_encoder.h"
#include "text/word_dictionary.h"

namespace korvanth::testing {

using Bytes = std::vector<std::uint8_t>;

inline Bytes bytes(std::string_view s) { return Bytes(s.begin(), s.end()); }
inline std::string text(const Bytes& b) { return std::string(b.begin(), b.end()); }

// A dictionary loaded from `content` (the file's bytes), silently.
inline WordDictionary dictionaryOf(std::string_view content) {
  WordDictionary d;
  d.load(bytes(content), nullptr);
  return d;
}

class VectorInput {
 public:
  explicit VectorInput(const Bytes& b) : bytes_(b) {}
  int get() { return next_ < bytes_.size() ? bytes_[next_++] : -1; }
  std::size_t consumed() const { return next_; }

 private:
  const Bytes& bytes_;
  std::size_t next_ = 0;
};

struct VectorOutput {
  Bytes bytes;
  void put(std::uint8_t b) { bytes.push_back(b); }
};

// The side stream a transformed file's decisions code to (with its trailer).
inline Bytes sideStreamOf(const TransformedFile& t) {
  LineBreakSideEncoder encoder;
  t.side.replay(encoder);
  Bytes all = encoder.finishTrailer();
  all.resize(all.size() - 4);  // the length field
  return all;
}

struct Decoded {
  Bytes output;
  std::size_t consumed = 0;  // transformed bytes the decoder read
};

// Decodes transformed bytes with a real side decoder on `side`.
inline Decoded decodeTransformed(const Bytes& transformed, const Bytes& side, std::size_t length,
                                 const WordDictionary& dictionary, std::int64_t fileSize = -1) {
  LineBreakSideDecoder sideDecoder;
  sideDecoder.start(side);
  VectorInput in(transformed);
  VectorOutput out;
  TransformDecoder decoder(dictionary, in, sideDecoder, out, static_cast<std::int64_t>(length),
                           fileSize < 0 ? static_cast<std::int64_t>(length) : fileSize, ProgressDisplay(nullptr));
  decoder.run();
  return {out.bytes, in.consumed()};
}

}  // namespace korvanth::testing
