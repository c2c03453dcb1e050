#include "model/record_model.h"

namespace korvanth {

void RecordModel::run(WeightMixer&) {}

}  // namespace korvanth
