// The model set: once per coded bit it lets every active model learn the bit
// and add its inputs to the main mixer, picks the mixer's weight sets for the
// mode in force (long match, JPEG, image or general data) and returns the
// mixed probability of a 1.
#pragma once

#include <cstdint>

#include "model/primitives/coding_state.h"
#include "model/bitmap_row_model.h"
#include "model/image/image_model.h"
#include "model/jpeg/jpeg_model.h"
#include "model/match_model.h"
#include "model/primitives/context_components.h"
#include "model/primitives/weight_mixer.h"
#include "model/record_model.h"
#include "model/sparse_model.h"
#include "model/word_model.h"

namespace korvanth {

// Which general context models take part. The format always has all four;
// only tests and benchmarks switch one off, to measure what it earns.
struct ModelSwitches {
  bool bitmapRow = true;
  bool word = true;
  bool record = true;
  bool sparse = true;
};

class MixingPredictor {
 public:
  static constexpr int kMixerInputs = 512;
  static constexpr int kMixerSets = 1024;
  static constexpr int kMixerSelections = 4;
  // Matches longer than this put the whole byte into long-match mode.
  static constexpr int kLongMatch = 400;

  explicit MixingPredictor(CodingState& state, ModelSwitches switches = {});

  // Probability 0..4095 that the next bit is 1; call once per coded bit.
  int predict();
  // logit of the last predict()'s result.
  int stretchedPrediction() const { return mainMixer_.stretchedPrediction(); }

  // The main mixer, as the last predict() left it (inputs and chosen sets).
  const WeightMixer& mixer() const { return mainMixer_; }

 private:
  void setOrderContexts();
  int predictOrderContexts();

  CodingState& state_;
  ModelSwitches switches_;
  DirectContext orderZeroContext_;
  DirectContext orderOneContext_;
  HashedContext orderTwoContext_;
  HashedContext orderThreeContext_;
  HashedContext orderFourContext_;
  HashedContext orderFiveContext_;
  HashedContext orderSixContext_;
  HashedContext orderEightContext_;
  HashedContext orderFourteenContext_;
  RunContext orderSevenRun_;
  RunContext orderTenRun_;
  RunContext orderTwelveRun_;
  // Orders 0, 1, 2..6, 7, 8, 10, 12, 14, as their inputs come.
  static constexpr int kOrderRuns = 12;
  RunLanes<runLanesFor(kOrderRuns)> orderRunLanes_;
  int directRunsKnown_ = 0;  // orders 0 and 1 with a run, set at each byte's first bit
  WeightMixer mainMixer_;
  int pixelPhase_ = 0;

  JpegModel jpegModel_;
  MatchModel matchModel_;
  ImageModel imageModel_;
  BitmapRowModel bitmapRowModel_;
  WordModel wordModel_;
  RecordModel recordModel_;
  SparseModel sparseModel_;
};

}  // namespace korvanth
