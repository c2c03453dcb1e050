/*
 * Both kinds of predictor get their contexts once a byte, from one reading of the neighbourhood,
 * and then step on each bit of that byte. They write into a single run of 54 inputs reserved in
 * the mixer: the direct maps fill the first six places and the hashed contexts the 48 after them,
 * so the maps must step first.
 */
#include "model/image/image_model.h"

#include "model/image/pixel_neighbourhood.h"
#include "model/primitives/context_hash.h"
#include "model/primitives/hashed_context_steps.h"

namespace korvanth {

namespace {
constexpr int kPredictionMapBytes = 131072;  // 256 blocks: one per predicted byte value
constexpr int kContrastMapBytes = 262144;    // 512 blocks: mean x contrast class
// Used for contexts 5 and 6, whose keys take few values: 256 x 3 = 768 and 64 x 8 x 8 x 3 = 12288.
constexpr std::uint32_t kSmallContextBytes = 262144;
constexpr int kMapRate = 7;
}  // namespace

ImageModel::ImageModel(CodingState& state)
    : state_(state),
      imageMaps_{{
          DirectProbabilityMap(state.memory, kPredictionMapBytes),
          DirectProbabilityMap(state.memory, kPredictionMapBytes),
          DirectProbabilityMap(state.memory, kPredictionMapBytes),
          DirectProbabilityMap(state.memory, kPredictionMapBytes),
          DirectProbabilityMap(state.memory, kPredictionMapBytes),
          DirectProbabilityMap(state.memory, kContrastMapBytes),
      }},
      imageContexts_{{
          HashedContext(state, static_cast<std::uint32_t>(state.memoryUnit) / 2),
          HashedContext(state, static_cast<std::uint32_t>(state.memoryUnit) / 2),
          HashedContext(state, static_cast<std::uint32_t>(state.memoryUnit) / 2),
          HashedContext(state, static_cast<std::uint32_t>(state.memoryUnit) / 2),
          HashedContext(state, static_cast<std::uint32_t>(state.memoryUnit) / 2),
          HashedContext(state, kSmallContextBytes),
          HashedContext(state, kSmallContextBytes),
          HashedContext(state, static_cast<std::uint32_t>(state.memoryUnit) / 2),
      }} {}

void ImageModel::predictPixelBit(WeightMixer& mixer, std::int32_t rowLength) {
  const CodingState& s = state_;
  // The neighbours are whole coded bytes, so the contexts they give stay valid for all eight bits.
  if (s.bitPosition == 0) setContexts(rowLength);
  const BitView bits(s);
  std::int16_t* in = mixer.appendInputs(kInputs);
  KORVANTH_ASSERT(mixer.inputCount() + kInputOverrun <= mixer.inputCapacity());  // room for the last step's overrun
  // Each map moves the pointer one place, which leaves it where the hashed contexts' inputs begin.
  for (DirectProbabilityMap& map : imageMaps_) {
    *in++ = static_cast<std::int16_t>(map.step(bits.lastBit, bits.partialByte, kMapRate));
  }
  RandomCursor random(state_.random);
  stepHashedContexts(imageContexts_, runLanes_, in, bits, random);
}

void ImageModel::setContexts(std::int32_t rowLength) {
  const PixelNeighbourhood n = PixelNeighbourhood::around(state_, rowLength);
  const auto left = static_cast<std::uint32_t>(n.left);
  const auto up = static_cast<std::uint32_t>(n.up);
  const auto c1 = static_cast<std::uint32_t>(n.c1);
  const auto c2 = static_cast<std::uint32_t>(n.c2);
  const auto channel = static_cast<std::uint32_t>(n.channel);
  const auto sum = static_cast<std::uint32_t>(n.neighbourSum());
  const auto contrast = static_cast<std::uint32_t>(n.contrastLog());
  const auto last = static_cast<std::uint8_t>(n.c1);  // the last byte, as the run contexts take it
  // The leading number differs per context, so equal neighbour values still hash apart. Dropping
  // two low bits lets near values share statistics: 100 and 103 both become 25.
  imageContexts_[0].setContext(contextHash(1, left >> 2, up >> 2, channel), last);
  imageContexts_[1].setContext(contextHash(2, left >> 2, c1 >> 2, channel), last);
  imageContexts_[2].setContext(contextHash(3, left >> 2, c2 >> 2, channel), last);
  // Same values as the next one under another index: separate statistics.
  imageContexts_[3].setContext(contextHash(4, up >> 2, c1 >> 2, channel), last);
  imageContexts_[4].setContext(contextHash(5, up >> 2, c1 >> 2, channel), last);
  imageContexts_[5].setContext(contextHash(6, (left + up) >> 1, channel), last);
  imageContexts_[6].setContext(contextHash(7, (left + up) >> 3, c1 >> 5, c2 >> 5, channel), last);
  // The sum of four bytes shifted by 2 is their mean, 0 to 255.
  imageContexts_[7].setContext(contextHash(8, sum >> 2, contrast >> 5, channel), last);

  const auto selectors = n.mapSelectors();
  for (int i = 0; i < kMaps; ++i) {
    // Selector i belongs to map i: the last one, up to 511, needs the larger map.
    imageMaps_[i].setBase(PixelNeighbourhood::blockBase(selectors[i], imageMaps_[i].size()));
  }
}

}  // namespace korvanth
