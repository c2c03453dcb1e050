/*
 * Codes a buffer with the main stream coder alone and decodes it again, each call with its own
 * table memory and history buffer. Both directions must be given the same level, since it sets the
 * memory unit.
 */
#include "tests/support/main_stream.h"

#include "coder/stream_coder.h"
#include "model/primitives/table_memory.h"

namespace korvanth::test {

std::vector<std::uint8_t> encodeMainStream(std::span<const std::uint8_t> data, int level) {
  TableMemory memory;
  auto* history = memory.allocate<std::uint8_t>(kHistorySize);
  ByteSink sink;
  MainStreamEncoder encoder(sink, memory, history, memoryUnitForLevel(level));
  for (const std::uint8_t b : data) encoder.encodeByte(b);
  encoder.flush();
  return sink.bytes();
}

std::vector<std::uint8_t> decodeMainStream(std::span<const std::uint8_t> stream, std::size_t size, int level) {
  TableMemory memory;
  auto* history = memory.allocate<std::uint8_t>(kHistorySize);
  ByteSource source(stream);
  MainStreamDecoder decoder(source, memory, history, memoryUnitForLevel(level));
  std::vector<std::uint8_t> out;
  out.reserve(size);
  // The caller supplies the length: exactly `size` bytes are decoded, with no end mark looked for.
  for (std::size_t i = 0; i < size; ++i) out.push_back(static_cast<std::uint8_t>(decoder.decodeByte()));
  return out;
}

}  // namespace korvanth::test
