#include "model/primitives/mixer_kernels.h"

namespace korvanth::kernels {

std::int32_t dotProduct(const std::int16_t* x, const std::int16_t* w, int n) {
  return dotProductScalar(x, w, n);
}

void train(const std::int16_t* x, std::int16_t* w, int n, int err) { trainScalar(x, w, n, err); }

}  // namespace korvanth::kernels
