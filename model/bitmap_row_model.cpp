#include "model/bitmap_row_model.h"

namespace korvanth {

void BitmapRowModel::run(WeightMixer&) {}

}  // namespace korvanth
