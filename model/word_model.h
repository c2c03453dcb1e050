// Predicts text and other line-structured data from the word being read, the
// four words before it, the column within the line and the byte at the same
// column of the previous line. Twelve contexts, set once per byte; 69 inputs.
#pragma once

#include <array>
#include <cstdint>

#include "model/primitives/coding_state.h"
#include "model/primitives/context_components.h"
#include "model/primitives/slot_table.h"
#include "model/primitives/weight_mixer.h"

namespace korvanth {

class WordModel {
 public:
  static constexpr int kWordContexts = 9;  // run + hashed histories
  static constexpr int kLineContexts = 3;  // hashed histories only
  static constexpr int kInputs = 6 * kWordContexts + 5 * kLineContexts;
  static constexpr int kWords = 5;         // the word being read and four before it
  static constexpr int kMaxColumn = 255;
  static constexpr std::int32_t kLineFeed = 10;

  explicit WordModel(CodingState& state);

  // At byte boundaries takes in the last byte and sets the contexts; adds
  // this bit's inputs.
  void run(WeightMixer& mixer);

  // The two halves of run, for an owner that starts every model's byte
  // before any model predicts (their table slots then load meanwhile):
  // startByte at byte boundaries only, then addInputs on every bit.
  void startByte();
  void addInputs(WeightMixer& mixer);

  // Byte-level state after the last byte boundary seen.
  std::uint32_t wordHash(int i) const { return wordHash_[i]; }
  std::int64_t lastNewline() const { return lastNewline_; }
  std::int64_t prevNewline() const { return prevNewline_; }
  int column() const { return column_; }
  int above() const { return above_; }

 private:
  void takeByte();
  void setContexts();

  CodingState& state_;
  std::array<std::uint32_t, kWords> wordHash_{};
  std::int64_t lastNewline_ = -2;
  std::int64_t prevNewline_ = -3;
  int column_ = 0;
  int above_ = 0;
  std::array<HashedContext, kWordContexts> wordContexts_;
  std::array<HashedHistoryContext, kLineContexts> lineContexts_;
  RunLanes<runLanesFor(kWordContexts)> runLanes_;
  AlignedArray<std::int32_t> lastSeen_;  // per bucket of the word context: p when last used
};

}  // namespace korvanth
