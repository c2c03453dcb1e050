#include "model/image/image_model.h"

namespace korvanth {

int ImageModel::run(WeightMixer&) { return 0; }

}  // namespace korvanth
