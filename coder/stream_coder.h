// The main stream of an archive: the arithmetic coder driven by the model
// pipeline. Every file's bytes pass through one encoder or decoder per run.
#pragma once

#include <cstdint>

#include "coder/arithmetic_coder.h"
#include "coder/bit_pipeline.h"
#include "coder/byte_stream.h"

namespace korvanth {

class MainStreamEncoder {
 public:
  // `history` holds rules.historySize bytes, zero at start.
  MainStreamEncoder(ByteSink& out, TableMemory& memory, std::uint8_t* history, int memoryUnit,
                    const FormatRules& rules = {})
      : coder_(out), pipeline_(memory, history, memoryUnit, rules) {}

  void encodeBit(int bit) {
    coder_.encode(bit, pipeline_.probability());
    pipeline_.advance(bit);
  }
  void encodeByte(int c) {
    for (int i = 7; i >= 0; --i) encodeBit((c >> i) & 1);
  }
  void flush() { coder_.flush(); }

  CodingState& state() { return pipeline_.state(); }

 private:
  ArithmeticEncoder coder_;
  BitPipeline pipeline_;
};

// The main stream as the byte channels of the layers that do not know the
// coder (the text transform): every byte put is coded, every byte got decoded.
class MainStreamOutput final : public ByteOutput {
 public:
  explicit MainStreamOutput(MainStreamEncoder& encoder) : encoder_(encoder) {}
  void put(std::uint8_t b) override { encoder_.encodeByte(b); }

 private:
  MainStreamEncoder& encoder_;
};

class MainStreamDecoder {
 public:
  // `history` holds rules.historySize bytes, zero at start.
  MainStreamDecoder(ByteSource& in, TableMemory& memory, std::uint8_t* history, int memoryUnit,
                    const FormatRules& rules = {})
      : coder_(in), pipeline_(memory, history, memoryUnit, rules) {}

  int decodeBit() {
    const int bit = coder_.decode(pipeline_.probability());
    pipeline_.advance(bit);
    return bit;
  }
  int decodeByte() {
    int c = 0;
    for (int i = 0; i < 8; ++i) c = 2 * c + decodeBit();
    return c;
  }

  CodingState& state() { return pipeline_.state(); }

 private:
  ArithmeticDecoder coder_;
  BitPipeline pipeline_;
};

class MainStreamInput final : public ByteInput {
 public:
  explicit MainStreamInput(MainStreamDecoder& decoder) : decoder_(decoder) {}
  int get() override { return decoder_.decodeByte(); }

 private:
  MainStreamDecoder& decoder_;
};

}  // namespace korvanth
