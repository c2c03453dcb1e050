#include "coder/bit_pipeline.h"

#include "model/primitives/context_hash.h"

namespace korvanth {

namespace {
constexpr int kOrderZeroContexts = 256;
constexpr int kHashedStageContexts = 65536;
}  // namespace

struct BitPipeline::Models {
  explicit Models(CodingState& state)
      : orderZeroStage(state.memory, kOrderZeroContexts),
        orderOneStage(state.memory, kHashedStageContexts),
        orderTwoStage(state.memory, kHashedStageContexts),
        orderThreeStage(state.memory, kHashedStageContexts),
        predictor(state) {}

  SecondaryEstimator orderZeroStage;
  SecondaryEstimator orderOneStage;
  SecondaryEstimator orderTwoStage;
  SecondaryEstimator orderThreeStage;
  MixingPredictor predictor;
};

BitPipeline::BitPipeline(TableMemory& memory, std::uint8_t* history, int memoryUnit, const FormatRules& rules)
    : state_(memory, history, memoryUnit, rules) {}

BitPipeline::~BitPipeline() = default;

void BitPipeline::advance(int bit) {
  CodingState& s = state_;
  const bool first = !models_;
  if (first) models_ = std::make_unique<Models>(s);
  const bool byteDone = s.recordBit(bit);

  Models& m = *models_;
  // The order 2 and 3 stages' row hashes change only with a byte (the history
  // is written by recordBit alone, after the owner set its start).
  if (byteDone || first) {
    const std::uint32_t c1 = s.back(1);
    const std::uint32_t c2 = s.back(2);
    const std::uint32_t c3 = s.back(3);
    orderOneRow_ = 256 * static_cast<int>(c1);
    orderTwoHash_ = static_cast<int>(contextHash(c1, c2) & 0xFFFF);
    orderThreeHash_ = static_cast<int>(contextHash(c1, c2, c3) & 0xFFFF);
  }
  // The stages' rows are known before the models run; loading them meanwhile
  // hides four cache misses.
  const int orderZero = s.partialByte;
  const int orderOne = s.partialByte + orderOneRow_;
  const int orderTwo = orderTwoHash_ ^ s.partialByte;
  const int orderThree = orderThreeHash_ ^ s.partialByte;
  m.orderZeroStage.prefetch(orderZero);
  m.orderOneStage.prefetch(orderOne);
  m.orderTwoStage.prefetch(orderTwo);
  m.orderThreeStage.prefetch(orderThree);

  const int pr = m.predictor.predict();
  // The mixer hands over its prediction stretched as well, saving the stage
  // a dependent load.
  const int a = m.orderZeroStage.refineStretched(m.predictor.stretchedPrediction() + 2048, orderZero, bit);
  // The last three stages refine the same probability: stretched once.
  const int p1 = logit((pr + 3 * a) >> 2) + 2048;
  const int b = m.orderOneStage.refineStretched(p1, orderOne, bit);
  const int c = m.orderTwoStage.refineStretched(p1, orderTwo, bit);
  const int d = m.orderThreeStage.refineStretched(p1, orderThree, bit);
  probability_ = (b + 2 * c + d + 2) >> 2;
}

}  // namespace korvanth
