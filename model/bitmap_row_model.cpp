#include "model/bitmap_row_model.h"

#include "model/primitives/logistic.h"
#include "model/primitives/platform.h"

namespace korvanth {

namespace {
// Contexts 0 and 1 take 256 states each; context 2 folds 16 bits and starts
// at 512, so the table ends at 0xFFFF + 512.
constexpr std::size_t kPixelStateCount = 0xFFFF + 512 + 1;
constexpr std::uint32_t kContextOneBase = 256;
constexpr std::uint32_t kContextTwoBase = 512;
}  // namespace

BitmapRowModel::BitmapRowModel(CodingState& state)
    : state_(state),
      pixelStates_(state.memory, kPixelStateCount),
      pixelMaps_{StateProbabilityMap(state.memory), StateProbabilityMap(state.memory),
                 StateProbabilityMap(state.memory)} {}

void BitmapRowModel::loadAbove() {
  const CodingState& s = state_;
  above_ = 0;
  for (int k = 1; k < kRegisters; ++k) {
    // One byte right of the byte k rows up: the pixel 8 places ahead.
    const std::int32_t distance = kRowBytes * k - 1;
    above_ |= static_cast<std::uint32_t>(s.back(distance)) << (8 * (k - 1));
  }
  abovePosition_ = s.historyPosition;
}

// Inlined into run: left out of line, its call costs more than the loads it spares.
KORVANTH_ALWAYS_INLINE void BitmapRowModel::shiftRegisters() {
  const CodingState& s = state_;
  // The bytes above change only with the byte coded. The model is not run
  // on every bit (a long match skips it and may end inside a byte), so they
  // are loaded again wherever the byte is not the one they were loaded for.
  if (s.historyPosition != abovePosition_) loadAbove();
  const std::uint32_t ahead = above_ >> (7 - s.bitPosition);
  rowBits_[0] = 2 * rowBits_[0] + static_cast<std::uint32_t>(s.lastBit);
  for (int k = 1; k < kRegisters; ++k) rowBits_[k] = 2 * rowBits_[k] + ((ahead >> (8 * (k - 1))) & 1u);
}

void BitmapRowModel::formContexts() {
  const std::uint32_t r0 = rowBits_[0];
  const std::uint32_t r1 = rowBits_[1];
  const std::uint32_t r2 = rowBits_[2];
  const std::uint32_t r3 = rowBits_[3];
  pixelContext_[0] = (r0 & 0x07) | ((r1 >> 4) & 0x38) | ((r2 >> 3) & 0xC0);
  pixelContext_[1] = ((r0 & 0x01) | ((r1 >> 4) & 0x3E) | ((r2 >> 2) & 0x40) | ((r3 >> 1) & 0x80)) + kContextOneBase;
  pixelContext_[2] =
      ((r0 & 0x3F) ^ (r1 & 0x3FFE) ^ ((r2 << 2) & 0x7F00) ^ ((r3 << 5) & 0xF800)) + kContextTwoBase;
}

// GCC would pack the four register updates into one vector step, which costs
// more to assemble than the four scalar ones.
KORVANTH_NO_SLP_VECTORIZE void BitmapRowModel::run(WeightMixer& mixer) {
  CodingState& s = state_;
  const int y = s.lastBit;
  {
    RandomCursor random(s.random);
    for (int i = 0; i < kContexts; ++i) {
      std::uint8_t& st = pixelStates_[pixelContext_[i]];
      st = static_cast<std::uint8_t>(nextState(st, y, random));
    }
  }
  shiftRegisters();
  formContexts();
  // The inputs through one append: the mixer's input count may alias the
  // contexts, which each add would make the compiler read again.
  // The contexts are read once (each step's stores may alias them); the
  // map entry is shifted unsigned, which spares a sign extension.
  const std::array<std::uint32_t, kContexts> contexts = pixelContext_;
  std::int16_t* in = mixer.appendInputs(kInputs);
  for (int i = 0; i < kContexts; ++i) {
    const auto p = static_cast<std::uint32_t>(pixelMaps_[i].stepFull(pixelStates_[contexts[i]], y));
    in[i] = static_cast<std::int16_t>(logit(static_cast<int>(p >> 4)));
  }
}

}  // namespace korvanth
