#include "model/sparse_model.h"

namespace korvanth {

void SparseModel::run(WeightMixer&) {}

}  // namespace korvanth
