// The two byte interfaces a layer that is not the coder reads and writes
// coded bytes through: the text transform pulls its transformed bytes from a
// ByteInput and puts what it makes into a ByteOutput, whatever lies behind
// them (the main stream's coder, a file, memory). One call per byte, never
// one per bit.
#pragma once

#include <cstdint>

namespace korvanth {

class ByteOutput {
 public:
  virtual void put(std::uint8_t b) = 0;

 protected:
  ~ByteOutput() = default;
};

class ByteInput {
 public:
  // The next byte (0..255); a negative value when there is none.
  virtual int get() = 0;

 protected:
  ~ByteInput() = default;
};

}  // namespace korvanth
