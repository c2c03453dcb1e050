// Drives the JPEG tracker and model bit by bit the way the coder does; whole
// runs go through tests/support/archive_round_trip.h.
#pragma once

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model/primitives/coding_state.h"
#include "model/primitives/table_memory.h"
#include "model/primitives/weight_mixer.h"
#include "tests/support/console_messages.h"
#include "model/jpeg/jpeg_model.h"
#include "model/jpeg/jpeg_tracker.h"

namespace korvanth::testing {

using Bytes = std::vector<std::uint8_t>;

// The byte state of one stream, stepped as the per-bit pipeline steps it.
class BitFeeder {
 public:
  explicit BitFeeder(int level = 0, int format = 1)
      : rules_(FormatRules::forVersion(format, level)),
        history_(memory_.allocate<std::uint8_t>(rules_.historySize)),
        state_(memory_, history_, memoryUnitForLevel(level), rules_) {
    state_.messages = &console_;  // what the models report is printed, as in a run
  }

  CodingState& state() { return state_; }
  TableMemory& memory() { return memory_; }

  // Takes `bit` into the state, then runs `onBit`.
  template <class OnBit>
  void feed(const Bytes& bytes, OnBit onBit) {
    for (const auto byte : bytes) {
      for (int i = 7; i >= 0; --i) {
        advance((byte >> i) & 1);
        onBit();
      }
    }
  }

 private:
  void advance(int bit) {
    state_.recordBit(bit);
  }

  FormatRules rules_;
  TableMemory memory_;
  std::uint8_t* history_;
  CodingState state_;
  ConsoleMessages console_{stdout};
};

// A tracker fed with whole byte strings.
class TrackerFeeder {
 public:
  explicit TrackerFeeder(int format = 1) : feeder_(0, format), tracker_(feeder_.state()) {}
  void feed(const Bytes& bytes) {
    feeder_.feed(bytes, [this] { tracker_.track(); });
  }
  const JpegTracker& tracker() const { return tracker_; }

 private:
  BitFeeder feeder_;
  JpegTracker tracker_;
};

// What the model did for one bit: its return value and the inputs it added.
struct ModelStep {
  int result;
  int inputs;
};

// Runs the JPEG model over `bytes` with a one-set main mixer and records
// every bit's step.
inline std::vector<ModelStep> runModel(const Bytes& bytes) {
  BitFeeder feeder;
  JpegModel model(feeder.state());
  WeightMixer mainMixer(feeder.memory(), 8, 1, 1);
  std::vector<ModelStep> steps;
  feeder.feed(bytes, [&] {
    mainMixer.update(feeder.state().lastBit);
    const int result = model.predictJpeg(mainMixer);
    steps.push_back({result, mainMixer.inputCount()});
    mainMixer.predict();
  });
  return steps;
}

inline Bytes readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string fixturePath(const std::string& name) {
  return std::string(KORVANTH_SOURCE_DIR) + "/tests/model/jpeg/data/" + name;
}

}  // namespace korvanth::testing
