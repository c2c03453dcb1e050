// The inverse text transform on arbitrary transformed bytes and an
// arbitrary side stream, with a dictionary large enough for codewords of
// every length. It must stop with its own error or at the file's length,
// never reading or writing out of bounds.
//
// Input: the file length (2 bytes), the side stream's length (1 byte), the
// side stream, then the transformed bytes.
#include <cstdio>

#include "fuzz/fuzz_support.h"
#include "text/line_break_side_coder.h"
#include "text/transform_decoder.h"
#include "text/word_dictionary.h"

namespace {

using namespace korvanth;

class SpanInput {
 public:
  explicit SpanInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  int get() { return next_ < bytes_.size() ? bytes_[next_++] : -1; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t next_ = 0;
};

struct CountingOutput {
  std::int64_t count = 0;
  void put(std::uint8_t) { ++count; }
};

const WordDictionary& fullDictionary() {
  static const WordDictionary dictionary = [] {
    const std::string path = fuzz::dictionaryFile(fuzz::kFullDictionaryWords);
    std::FILE* file = std::fopen(path.c_str(), "rb");
    fuzz::check(file != nullptr, "cannot read the dictionary back");
    fuzz::Bytes content;
    for (int c = std::getc(file); c != EOF; c = std::getc(file)) content.push_back(static_cast<std::uint8_t>(c));
    std::fclose(file);
    WordDictionary d;
    d.load(content, nullptr);
    fuzz::check(d.lastWordNumber() > 34880, "the dictionary is too small for 4-byte codewords");
    return d;
  }();
  return dictionary;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const WordDictionary& dictionary = fullDictionary();
  fuzz::InputReader reader({data, size});
  const std::int64_t length = 1 + reader.number(2);
  const std::span<const std::uint8_t> sideBytes = reader.take(reader.byte());
  LineBreakSideDecoder side;
  SpanInput input(reader.rest());
  CountingOutput output;
  TransformDecoder decoder(dictionary, input, side, output, length, length, ProgressDisplay(nullptr));
  try {
    side.start(fuzz::Bytes(sideBytes.begin(), sideBytes.end()));
    decoder.run();
  } catch (const TextTransformError&) {
    return 0;  // a side stream too short to start, a codeword naming no word
  }
  // The decoder stops at the length, give or take the word it was copying.
  fuzz::check(output.count <= length + 2 * kMaxDictionaryWordLength, "decoded far past the length");
  return 0;
}
