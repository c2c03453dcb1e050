#include "text/text_transform.h"

namespace korvanth {

TextTransform::TextTransform(std::string dictionaryPath) : dictionaryPath_(std::move(dictionaryPath)) {}

int TextTransform::detectTextFlags(std::span<const std::uint8_t>) { return 0; }

void TextTransform::encodeFile(std::span<const std::uint8_t> input, int, MainStreamEncoder& coder) {
  for (std::uint8_t b : input) coder.encodeByte(b);
}

std::int64_t TextTransform::sideStreamLength() const { return static_cast<std::int64_t>(sideStream_.size()); }

void TextTransform::writeSideTrailer(ByteSink& archive) {
  archive.write(sideStream_);
  const auto n = static_cast<std::uint32_t>(sideStream_.size());
  for (int i = 0; i < 4; ++i) archive.put(static_cast<std::uint8_t>(n >> (8 * i)));
}

void TextTransform::readSideTrailer(std::FILE*, std::int64_t) { sideStream_.clear(); }

void TextTransform::decodeFile(MainStreamDecoder& coder, std::int64_t length, ByteSink& output) {
  for (std::int64_t i = 0; i < length; ++i) output.put(static_cast<std::uint8_t>(coder.decodeByte()));
}

}  // namespace korvanth
