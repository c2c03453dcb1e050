// The executable filter on arbitrary bytes in both directions: the inverse
// must accept any filtered form without reading or writing out of bounds,
// and the forward filter followed by the inverse must give the file back.
#include "driver/filter/executable_filter.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace korvanth;
  const std::span<const std::uint8_t> bytes(data, size);
  const fuzz::Bytes restored = unfilterExecutable(bytes);
  // Only the mode byte and the exception list are removed.
  fuzz::check(restored.size() < size || size == 0, "the inverse grew its input");

  const fuzz::Bytes filtered = filterExecutable(bytes);
  fuzz::check(filtered.size() > size, "the filtered form lost its mode byte");
  fuzz::check(unfilterExecutable(filtered) == fuzz::Bytes(bytes.begin(), bytes.end()), "the filter did not invert");
  return 0;
}
