#include "driver/executable_filter.h"

namespace korvanth {

// Placeholder until the filter lands: mode 0, nothing converted.
std::vector<std::uint8_t> filterExecutable(std::span<const std::uint8_t> file) {
  std::vector<std::uint8_t> out;
  out.reserve(file.size() + 1);
  out.push_back(0);
  out.insert(out.end(), file.begin(), file.end());
  return out;
}

std::vector<std::uint8_t> unfilterExecutable(std::span<const std::uint8_t> filtered) {
  if (filtered.empty()) return {};
  return {filtered.begin() + 1, filtered.end()};
}

}  // namespace korvanth
