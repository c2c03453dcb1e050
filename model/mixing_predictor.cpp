#include "model/mixing_predictor.h"

#include <cstring>

#include "model/primitives/context_hash.h"

namespace korvanth {

namespace {
constexpr int kBiasInput = 256;
constexpr int kOrderZeroBytes = 512;     // one run slot, one row of states
constexpr int kOrderOneBytes = 131072;   // 256 run slots, 256 rows
constexpr int kPixelPhases = 24;         // 8 bits x 3 bytes of a pixel
// Orders 0 and 1 direct; 2..6, 8 and 14 hashed; 7, 10 and 12 runs only.
constexpr int kOrderContextInputs = 2 * DirectContext::kInputs + 7 * HashedContext::kInputs + 3 * RunContext::kInputs;
}  // namespace

MixingPredictor::MixingPredictor(CodingState& state, ModelSwitches switches)
    : state_(state),
      switches_(switches),
      orderZeroContext_(state, kOrderZeroBytes),
      orderOneContext_(state, kOrderOneBytes),
      orderTwoContext_(state, static_cast<std::uint32_t>(state.memoryUnit)),
      orderThreeContext_(state, static_cast<std::uint32_t>(state.memoryUnit)),
      orderFourContext_(state, static_cast<std::uint32_t>(state.memoryUnit)),
      orderFiveContext_(state, 2u * static_cast<std::uint32_t>(state.memoryUnit)),
      orderSixContext_(state, 2u * static_cast<std::uint32_t>(state.memoryUnit)),
      orderEightContext_(state, 2u * static_cast<std::uint32_t>(state.memoryUnit)),
      orderFourteenContext_(state, 2u * static_cast<std::uint32_t>(state.memoryUnit)),
      orderSevenRun_(state, static_cast<std::uint32_t>(state.memoryUnit) / 4),
      orderTenRun_(state, static_cast<std::uint32_t>(state.memoryUnit) / 4),
      orderTwelveRun_(state, static_cast<std::uint32_t>(state.memoryUnit) / 4),
      mainMixer_(state.memory, kMixerInputs, kMixerSets, kMixerSelections),
      jpegModel_(state),
      matchModel_(state),
      imageModel_(state),
      bitmapRowModel_(state),
      wordModel_(state),
      recordModel_(state),
      sparseModel_(state) {}

void MixingPredictor::setOrderContexts() {
  const CodingState& s = state_;
  std::uint32_t c[15];
  for (int k = 1; k <= 14; ++k) c[k] = s.back(k);
  const auto last = static_cast<std::uint8_t>(c[1]);
  orderZeroContext_.setContext(0, last);
  orderOneContext_.setContext(c[1], last);
  orderTwoContext_.setContext(contextHash(1, c[1], c[2]), last);
  orderThreeContext_.setContext(contextHash(2, c[1], c[2], c[3]), last);
  orderFourContext_.setContext(contextHash(3, c[1], c[2], c[3], c[4]), last);
  const std::uint32_t h5 = contextHash(c[1], c[2], c[3], c[4], c[5]);
  orderFiveContext_.setContext(h5, last);
  const std::uint32_t h6 = h5 ^ contextHash(4, h5, c[6]);
  orderSixContext_.setContext(h6, last);
  const std::uint32_t h7 = h6 ^ contextHash(5, h6, c[7]);
  orderSevenRun_.setContext(h7, last);
  const std::uint32_t h8 = h7 ^ contextHash(6, h7, c[8]);
  orderEightContext_.setContext(h8, last);
  const std::uint32_t h10 = h8 ^ contextHash(7, h8, c[9], c[10]);
  orderTenRun_.setContext(h10, last);
  const std::uint32_t h12 = h10 ^ contextHash(8, h10, c[11], c[12]);
  orderTwelveRun_.setContext(h12, last);
  const std::uint32_t h14 = h12 ^ contextHash(9, h12, c[13], c[14]);
  orderFourteenContext_.setContext(h14, last);
}

namespace {
// Lanes first..first+count-1 of `runs` to in[0..count-1] in one copy.
template <int Lanes>
KORVANTH_ALWAYS_INLINE void copyRunInputs(std::int16_t*& in, const RunLanes<Lanes>& runs, int first, int count) {
  std::memcpy(in, runs.values() + first, static_cast<std::size_t>(count) * sizeof(std::int16_t));
  in += count;
}

// Calls step(view) with a copy of `bits` whose last bit (and so its teaching
// target) is a constant of the branch taken. The nine history moves of a bit
// each index the moves table by the bit and teach toward its target; as
// constants they take no registers, which the steps otherwise spill and
// reload in every context. One branch on the coded bit a bit buys that; the
// steps' code comes twice.
template <class Step>
KORVANTH_ALWAYS_INLINE void withConstantLastBit(const BitView& bits, const Step& step) {
  // A call in each branch: after a join the compiler would merge the two
  // views again.
  BitView view = bits;
  if (bits.lastBit != 0) {
    view.lastBit = 1;
    view.teachingTarget = StateProbabilityMap::teachingTarget(1);
    step(view);
  } else {
    view.lastBit = 0;
    view.teachingTarget = StateProbabilityMap::teachingTarget(0);
    step(view);
  }
}
}  // namespace

// Adds the 57 inputs of the own contexts; returns how many of orders 0..6 know
// the context. Inlined into predict(), its one caller, which saves the call's
// register saves on every bit.
KORVANTH_ALWAYS_INLINE int MixingPredictor::predictOrderContexts() {
  const BitView bits(state_);
  std::int16_t* in = mainMixer_.appendInputs(kOrderContextInputs);
  KORVANTH_ASSERT(mainMixer_.inputCount() + kInputOverrun <= mainMixer_.inputCapacity());  // room for the last step's overrun
  RunLanes<runLanesFor(kOrderRuns)>& runs = orderRunLanes_;
  if (bits.bitPosition == 0) {
    // Unrolled: each run's slot search is then its own code on a run the
    // compiler knows, without the loop's counter and the list's pointers.
    const RunContext* order[kOrderRuns] = {
        &orderZeroContext_.run, &orderOneContext_.run,  &orderTwoContext_.run,     &orderThreeContext_.run,
        &orderFourContext_.run, &orderFiveContext_.run, &orderSixContext_.run,     &orderSevenRun_,
        &orderEightContext_.run, &orderTenRun_,          &orderTwelveRun_,          &orderFourteenContext_.run};
#pragma GCC unroll 12
    for (int i = 0; i < kOrderRuns; ++i) runs.take(i, *order[i]);
    // Orders 0 and 1 count as known by their runs, whose lengths stay put
    // for the byte.
    directRunsKnown_ = static_cast<int>(orderZeroContext_.run.runLength() != 0) +
                       static_cast<int>(orderOneContext_.run.runLength() != 0);
  }
  runs.compute(bits);
  RandomCursor random(state_.random);
  int known = 0;
  withNibblePhase(bits.bitPosition, [&](auto phase) KORVANTH_INLINE_LAMBDA {
    constexpr NibblePhase p = phase();
    const auto steps = [&](const BitView& view) KORVANTH_INLINE_LAMBDA {
      // The direct contexts' steps: their histories, then their run inputs.
      // Run inputs that come side by side (orders 1 and 2, 7 and 8, 10, 12 and
      // 14) are copied together, each group before the history after it.
      orderZeroContext_.history.predict(in, view, random);
      *in++ = runs.value(0);
      orderOneContext_.history.predict(in, view, random);
      copyRunInputs(in, runs, 1, 2);
      known = directRunsKnown_;
      known += orderTwoContext_.history.predictAt<p>(in, view, random);
      known += orderThreeContext_.predictAt<p>(in, view, random, runs.value(3));
      known += orderFourContext_.predictAt<p>(in, view, random, runs.value(4));
      known += orderFiveContext_.predictAt<p>(in, view, random, runs.value(5));
      known += orderSixContext_.predictAt<p>(in, view, random, runs.value(6));
      copyRunInputs(in, runs, 7, 2);
      orderEightContext_.history.predictAt<p>(in, view, random);
      copyRunInputs(in, runs, 9, 3);
      orderFourteenContext_.history.predictAt<p>(in, view, random);
    };
    withConstantLastBit(bits, steps);
  });
  return known;
}

int MixingPredictor::predict() {
  CodingState& s = state_;
  WeightMixer& m = mainMixer_;
  m.update(s.lastBit);
  m.add(kBiasInput);
  const int jpeg = jpegModel_.predictJpeg(m);
  const int matchLength = matchModel_.run(m);
  const int rowLength = imageModel_.run(m);

  if (matchLength > kLongMatch) {
    m.selectSet(0, 8);
  } else if (jpeg != 0) {
    m.selectSet(1, 8);
    m.selectSet(s.partialByte, 256);
    m.selectSet(s.back(1), 256);
  } else if (rowLength != 0) {
    pixelPhase_ = pixelPhase_ + 1 == kPixelPhases ? 0 : pixelPhase_ + 1;
    m.selectSet(2, 8);
    m.selectSet(pixelPhase_, kPixelPhases);
    m.selectSet((s.back(rowLength) + s.back(3)) >> 4, 32);
    m.selectSet(s.partialByte, 256);
  } else {
    // The sets are chosen as soon as they are known, so that their weights
    // load while the models work; those of the byte's contexts stay in cache
    // after its first bit.
    const int c1 = s.back(1);
    const int c2 = s.back(2);
    const bool firstBit = s.bitPosition == 0;
    if (firstBit) {
      m.selectSetAhead(8 + c1, 264);
    } else {
      m.selectSet(8 + c1, 264);
    }
    m.selectSetAhead(s.partialByte, 256);
    // Every context of the byte is set before any predicts, so the slots the
    // first bits need load while the models before them work.
    if (firstBit) {
      setOrderContexts();
      if (switches_.word) wordModel_.startByte();
      if (switches_.record) recordModel_.startByte();
      if (switches_.sparse) sparseModel_.startByte();
    }
    const int known = predictOrderContexts();
    m.selectSetAhead(static_cast<int>((s.recentBytes >> 5) & 7) * 8 + known + (c1 == c2 ? 64 : 0), 128);
    if (firstBit) {
      m.selectSetAhead(c2, 256);
    } else {
      m.selectSet(c2, 256);
    }
    if (switches_.bitmapRow) bitmapRowModel_.run(m);
    if (switches_.word) wordModel_.addInputs(m);
    if (switches_.record) recordModel_.addInputs(m);
    if (switches_.sparse) sparseModel_.addInputs(m);
  }
  return m.predict();
}

}  // namespace korvanth
