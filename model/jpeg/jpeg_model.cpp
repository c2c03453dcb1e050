#include "model/jpeg/jpeg_model.h"

#include <algorithm>
#include <vector>

#include "model/primitives/secondary_estimator.h"
#include "model/primitives/context_hash.h"
#include "model/primitives/logistic.h"
#include "model/primitives/probability_map.h"
#include "model/primitives/slot_table.h"

namespace korvanth {

namespace {

constexpr int kSlotWidth = 8;  // check byte + a tree of 7 states for three bits
constexpr int kMixerInputs = 16;
constexpr int kMixerSets = 800;
constexpr int kMixerSelections = 4;
constexpr int kBiasInput = 128;
constexpr int kFirstRefineContexts = 1024;
constexpr int kSecondRefineContexts = 65536;
constexpr int kFirstBlockFlag = 128;  // zpos bit for the first block of the MCU

std::vector<StateProbabilityMap> makeMaps(TableMemory& memory) {
  std::vector<StateProbabilityMap> maps;
  maps.reserve(JpegModel::kContexts);
  for (int i = 0; i < JpegModel::kContexts; ++i) maps.emplace_back(memory);
  return maps;
}

}  // namespace

struct JpegModel::Components {
  explicit Components(CodingState& s)
      : slots(s.memory, static_cast<std::uint32_t>(s.memoryUnit)),
        hashes(s.memory.allocate<std::uint32_t>(kContexts)),
        stateRefs(s.memory.allocate<std::uint8_t*>(kContexts)),
        maps(makeMaps(s.memory)),
        mixer(s.memory, kMixerInputs, kMixerSets, kMixerSelections),
        refine1(s.memory, kFirstRefineContexts),
        refine2(s.memory, kSecondRefineContexts) {}

  SlotTable<kSlotWidth> slots;
  std::uint32_t* hashes;       // the contexts of the current group of bits
  std::uint8_t** stateRefs;    // the state byte each context uses, inside its slot
  std::vector<StateProbabilityMap> maps;
  WeightMixer mixer;
  SecondaryEstimator refine1;
  SecondaryEstimator refine2;
};

JpegModel::JpegModel(CodingState& state) : state_(state), tracker_(state) {}

JpegModel::~JpegModel() = default;

int JpegModel::predictJpegBit(WeightMixer& mainMixer) {
  JpegTracker& t = tracker_;
  if (!t.track() || !t.active() || t.dataStart() == 0) return t.reportedActive();
  if (!components_) components_ = std::make_unique<Components>(state_);
  Components& c = *components_;
  const int y = state_.lastBit;

  if (stateRefsSet_) stepStates();
  c.mixer.update(y);
  if (++hashPhase_ > 2 || t.huffBits() == 0) hashPhase_ = 0;
  // The first prediction always starts a group (its code is empty); the
  // guard only keeps the state references from being walked before they exist.
  if (!stateRefsSet_) hashPhase_ = 0;

  const std::uint32_t hc = t.huffCode() | (1u << t.huffBits());
  const int coefIndex = t.coefIndex();
  const int block = coefIndex >> 6;
  if (block < 0 || block >= JpegTracker::kMaxBlocks) {
    t.endImage();
    return t.reportedActive();
  }
  const int coef = 64 * t.blockComponent(block) + (coefIndex & 63);
  if (coef < 0 || coef >= 256) {
    t.endImage();
    return t.reportedActive();
  }
  const int zpos = (coefIndex >> 4) | (coefIndex < 64 ? kFirstBlockFlag : 0);

  if (hashPhase_ == 0) hashContexts(hc, coef, zpos);
  c.mixer.add(kBiasInput);
  addContextInputs();
  c.mixer.selectSet(0, 1);
  c.mixer.selectSet(coef, 64);  // components 1..3 reach into the next group's sets
  c.mixer.selectSet(coefIndex, JpegTracker::kMaxBlocks * 64);
  const int p = c.mixer.predict();
  const int p1 = c.refine1.refine(p, static_cast<int>(hc & 1023), y);
  const int p2 = c.refine2.refine(p1, static_cast<int>(hc & 255) | (coef << 8), y);
  mainMixer.add(logit(p2));
  return 1;
}

int JpegModel::stateByteInSlot(int i) const {
  // Slots lie on 8-byte boundaries of 64-byte aligned storage.
  return static_cast<int>(reinterpret_cast<std::uintptr_t>(components_->stateRefs[i]) & (kSlotWidth - 1));
}

// Teaches every state chosen for the previous bit with the bit just coded.
void JpegModel::stepStates() {
  Components& c = *components_;
  const int bit = state_.lastBit;
  RandomCursor random(state_.random);
  for (int i = 0; i < kContexts; ++i) {
    std::uint8_t& s = *c.stateRefs[i];
    s = static_cast<std::uint8_t>(nextState(s, bit, random));
  }
}

void JpegModel::hashContexts(std::uint32_t hc, int coef, int zpos) {
  const JpegTracker& t = tracker_;
  std::uint32_t* h = components_->hashes;
  const auto u = [](int v) { return static_cast<std::uint32_t>(v); };
  const int coefIndex = t.coefIndex();
  const int zz = coefIndex & 63;
  const std::uint32_t mcuAgo = t.coefficientBack(u(t.mcuCoefficients()));
  const std::uint32_t rowAgo = t.coefficientBack(u(t.mcusPerRow()) * u(t.mcuCoefficients()));
  h[0] = contextHash(1, hc, u(coefIndex >> 2), u(std::min(zz, 3)));
  h[1] = contextHash(2, hc, u(zpos >> 4), mcuAgo);
  h[2] = contextHash(3, hc, u(zpos >> 4), rowAgo);
  h[3] = contextHash(4, hc, kLogTable[t.sizeSum3() & 0xFFFF], u(coefIndex));
  h[4] = contextHash(5, hc, u(coefIndex), u(t.mcuColumn() >> 3));
  h[5] = contextHash(6, hc, u(coefIndex), u(t.mcuColumn() >> 1));
  h[6] = contextHash(7, hc, u(t.runSize1()), u(zpos));
  h[7] = contextHash(8, hc, u(t.runSize1()), u(t.runSize2()));
  h[8] = contextHash(9, hc, u(t.runSize1()), u(t.runSize2()), u(t.runSize3()));
  h[9] = contextHash(10, hc, u(t.sizeSum() >> 4), u(coefIndex));
  h[10] = contextHash(11, hc, u(zpos), t.coefficientBack(1));
  h[11] = contextHash(12, hc, u(t.lastDc()));
  h[12] = contextHash(13, hc, u(t.runSize1()), u(coef));
  h[13] = contextHash(14, hc, u(t.runSize1()), u(t.runSize2()), u(coef));
  h[14] = contextHash(15, hc, u(coefIndex >> 3), u(t.sizeSum3() >> 3));
}

// Moves each context to the state of the coming bit (a new slot at the start
// of a group, else down the slot's tree by the bit just taken) and adds its
// prediction.
void JpegModel::addContextInputs() {
  Components& c = *components_;
  const int lastCodeBit = static_cast<int>(tracker_.huffCode() & 1);
  for (int i = 0; i < kContexts; ++i) {
    std::uint8_t*& ref = c.stateRefs[i];
    if (hashPhase_ == 0) {
      ref = c.slots.findSlot(c.hashes[i]) + 1;
    } else if (hashPhase_ == 1) {
      ref += 1 + 3 * lastCodeBit;  // byte 2 after a 0, byte 5 after a 1
    } else {
      ref += 1 + lastCodeBit;      // bytes 3, 4 below 2; bytes 6, 7 below 5
    }
    c.mixer.add(logit(c.maps[i].step(*ref, state_.lastBit)));
  }
  stateRefsSet_ = true;
}

}  // namespace korvanth
