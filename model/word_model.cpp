#include "model/word_model.h"

namespace korvanth {

void WordModel::run(WeightMixer&) {}

}  // namespace korvanth
