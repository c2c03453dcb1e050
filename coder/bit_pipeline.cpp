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
  if (!models_) models_ = std::make_unique<Models>(s);
  s.recordBit(bit);

  Models& m = *models_;
  // The stages' rows are known before the models run; loading them meanwhile
  // hides three cache misses.
  const std::uint32_t c1 = s.back(1);
  const std::uint32_t c2 = s.back(2);
  const std::uint32_t c3 = s.back(3);
  const int orderOne = s.partialByte + 256 * static_cast<int>(c1);
  const int orderTwo = static_cast<int>((contextHash(c1, c2) & 0xFFFF) ^ s.partialByte);
  const int orderThree = static_cast<int>((contextHash(c1, c2, c3) & 0xFFFF) ^ s.partialByte);
  m.orderOneStage.prefetch(orderOne);
  m.orderTwoStage.prefetch(orderTwo);
  m.orderThreeStage.prefetch(orderThree);

  const int pr = m.predictor.predict();
  const int a = m.orderZeroStage.refine(pr, s.partialByte, bit);
  const int p1 = (pr + 3 * a) >> 2;
  const int b = m.orderOneStage.refine(p1, orderOne, bit);
  const int c = m.orderTwoStage.refine(p1, orderTwo, bit);
  const int d = m.orderThreeStage.refine(p1, orderThree, bit);
  probability_ = (b + 2 * c + d + 2) >> 2;
}

}  // namespace korvanth
