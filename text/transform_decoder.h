// The inverse text transform of one file. It pulls transformed bytes from
// an Input (`int get()`: the next byte as coded), asks a Side for the
// line-break decisions (`resetModel()`, `bool decodeDecision(cell)`,
// `int decodeMode()`) and writes the file's bytes to an Output
// (`put(uint8_t)`). It reads exactly the bytes the encoder wrote for the file.
#pragma once

#include <cmath>
#include <cstdint>

#include "model/primitives/run_messages.h"
#include "text/codeword.h"
#include "text/line_break_model.h"
#include "text/text_transform_error.h"
#include "text/transform_flags.h"
#include "text/word_dictionary.h"

namespace korvanth {

// The progress of one file, reported to the run's messages (nullptr: silent).
class ProgressDisplay {
 public:
  explicit ProgressDisplay(RunMessages* messages) : messages_(messages) {}
  void begin() {
    if (messages_) messages_->fileProgressStart();
  }
  void show(double percent) {
    if (messages_) messages_->fileProgress(percent);
  }
  void end() {
    if (messages_) messages_->fileProgressEnd();
  }
  // Where "error\n" and other remarks go; nullptr when silent.
  RunMessages* messages() const { return messages_; }

 private:
  RunMessages* messages_;
};

template <class Input, class Side, class Output>
class TransformDecoder {
 public:
  TransformDecoder(const WordDictionary& dictionary, Input& input, Side& side, Output& output, std::int64_t length,
                   std::int64_t fileSize, ProgressDisplay progress)
      : dictionary_(dictionary), input_(input), side_(side), output_(output), length_(length), limit_(length),
        fileSize_(fileSize), progress_(progress) {}

  // Decodes the whole file (length >= 1). Throws TextTransformError on a
  // codeword that names no word or is cut off by the end of the file.
  void run();

  // Fourth codeword bytes that were not final bytes (each reported "error\n").
  int badCodewords() const { return badCodewords_; }

 private:
  static constexpr int kEnd = -1;
  static constexpr std::int64_t kRawRunAfterEscape = 32;
  static constexpr std::int64_t kProgressSteps = 1000;

  int read();
  void emit(int x);
  void put(int ch);
  void literal(int c);
  void codeword();
  void marker();

  const WordDictionary& dictionary_;
  Input& input_;
  Side& side_;
  Output& output_;
  ActiveFlags f_;
  bool swap_ = false;
  bool newlineSpace_ = false;

  std::int64_t length_;
  int current_ = kEnd;
  std::int64_t count_ = 0;
  std::int64_t limit_;
  bool heldSpace_ = false;
  int prev_ = 0;
  int last_ = 0;
  std::int64_t lineStart_ = -1;
  std::int64_t rawLeft_ = 0, rawRun_ = 0;
  bool capitalNext_ = false, allCaps_ = false;
  bool resetPending_ = true;
  int mode_ = kModeUnknown;
  std::int64_t fileSize_;
  ProgressDisplay progress_;
  int badCodewords_ = 0;
};

template <class Input, class Side, class Output>
void TransformDecoder<Input, Side, Output>::run() {
  f_ = flagsFromByte(static_cast<std::uint8_t>(markerSwap(input_.get())));
  swap_ = f_.has(flagMarkerSwap);
  newlineSpace_ = f_.has(flagNewlineSpace);
  if (!swap_ && !f_.has(flagDictionary)) rawRun_ = rawLeft_ = length_;
  else rawRun_ = kRawRunAfterEscape;
  current_ = read();
  progress_.begin();
  const std::int64_t progressStep = (length_ + kProgressSteps - 1) / kProgressSteps;
  while (current_ != kEnd) {
    if (progressStep > 0 && count_ % progressStep == 0)
      progress_.show(100.0 * static_cast<double>(count_) / static_cast<double>(length_));
    if (rawLeft_ >= 1) {
      emit(current_);
      if (isTextByte(current_)) {
        if (--rawLeft_ == 0) resetPending_ = true;
      } else {
        rawLeft_ = rawRun_;
      }
      current_ = read();
    } else if (current_ >= kFirstCodeByte && f_.has(flagDictionary)) {
      codeword();
      current_ = read();
    } else if (!f_.needsEscape[static_cast<std::size_t>(current_)]) {
      literal(current_);
      current_ = read();
    } else {
      marker();
    }
  }
  put(kEnd);
  progress_.end();
}

// The next transformed byte, or kEnd once the file's bytes are complete.
template <class Input, class Side, class Output>
int TransformDecoder<Input, Side, Output>::read() {
  int held = heldSpace_ ? 1 : 0;
  if (newlineSpace_ && last_ == '\n') held = 0;
  if (count_ + held >= limit_) return kEnd;
  const int b = input_.get();
  if (b < 0) return kEnd;
  return swap_ ? markerSwap(b) : b;
}

// The newline-space stage: undoes the toggle of one space after each line feed.
template <class Input, class Side, class Output>
void TransformDecoder<Input, Side, Output>::emit(int x) {
  if (newlineSpace_ && last_ == '\n') {
    if (x == ' ') {
      ++limit_;
    } else {
      output_.put(' ');
      output_.put(static_cast<std::uint8_t>(x));
      --limit_;
    }
  } else {
    output_.put(static_cast<std::uint8_t>(x));
  }
  last_ = x;
  ++count_;
}

// The output stage: holds a space until the byte after it shows whether it
// was a coded line break or was joined away.
template <class Input, class Side, class Output>
void TransformDecoder<Input, Side, Output>::put(int ch) {
  if (!heldSpace_ && ch == ' ') {
    heldSpace_ = true;
    return;
  }
  if (heldSpace_) {
    int b = ' ';
    if (f_.has(flagLineBreaks)) {
      if (resetPending_) {
        resetPending_ = false;
        side_.resetModel();
      }
      const int cell = breakCell(prev_, ch, count_ - lineStart_, fileSize_);
      if (cell != kNoBreakCell && side_.decodeDecision(cell)) b = '\n';
    }
    if (b == '\n') {
      if (mode_ == kModeUnknown) mode_ = side_.decodeMode();
      if (mode_ == kModeCrLf) emit('\r');
      lineStart_ = count_;
    }
    emit(b);
    if (ch == ' ') {
      prev_ = b;
      return;
    }
    heldSpace_ = false;
  }
  if (ch == '\n') lineStart_ = count_;
  prev_ = ch;
  if (ch != kEnd) emit(ch);
}

template <class Input, class Side, class Output>
void TransformDecoder<Input, Side, Output>::literal(int c) {
  if (allCaps_) {
    if (isLower(c)) c = toUpper(c);
    else allCaps_ = false;
  } else if (capitalNext_) {
    capitalNext_ = false;
    c = toUpper(c);
  }
  put(c);
}

template <class Input, class Side, class Output>
void TransformDecoder<Input, Side, Output>::codeword() {
  bool badFourthByte = false;
  const std::int32_t w = parseCodeword(current_, [this] { return read(); }, badFourthByte);
  if (badFourthByte) {
    ++badCodewords_;
    if (progress_.messages()) progress_.messages()->text("error\n");
  }
  if (!dictionary_.isAssigned(w)) throw TextTransformError(kCorruptedFileMessage, TextTransformError::Reason::CorruptedCodeword);
  bool first = true;
  for (std::uint8_t letter : dictionary_.wordText(w)) {
    int c = letter;
    if (first && capitalNext_) {
      capitalNext_ = false;
      c = toUpper(c);
    }
    if (allCaps_) c = toUpper(c);
    first = false;
    put(c);
  }
}

template <class Input, class Side, class Output>
void TransformDecoder<Input, Side, Output>::marker() {
  switch (current_) {
    case markerEscape: {
      capitalNext_ = allCaps_ = false;
      const int escaped = read();
      put(escaped);
      if (!swap_ && !isTextByte(escaped)) rawLeft_ = rawRun_;
      break;
    }
    case markerJoin:
      heldSpace_ = false;
      break;
    case markerCrLf:
      put('\r');
      literal('\n');
      break;
    case markerCapital:
      capitalNext_ = true;
      allCaps_ = false;
      break;
    case markerAllCaps:
      allCaps_ = true;
      break;
    case markerNoSpace:
      capitalNext_ = allCaps_ = false;
      current_ = read();
      if (current_ != ' ') return;
      break;
    default:
      break;
  }
  current_ = read();
}

}  // namespace korvanth
