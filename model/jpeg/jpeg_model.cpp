#include "model/jpeg/jpeg_model.h"

namespace korvanth {

int JpegModel::run(WeightMixer&) { return 0; }

}  // namespace korvanth
