#include "text/transform_check.h"

#include <deque>
#include <vector>

#include "text/transform_decoder.h"
#include "text/transform_flags.h"

namespace korvanth {
namespace {

// The transformed bytes as the decoder asks for them: the transform is run
// on just far enough to make the next one.
class PulledInput {
 public:
  PulledInput(TransformPass& pass, std::deque<std::uint8_t>& made) : pass_(pass), made_(made) {}
  int get() {
    while (made_.empty()) {
      if (!pass_.advance()) {
        overrun_ = true;
        return -1;
      }
    }
    const int b = made_.front();
    made_.pop_front();
    return b;
  }
  // Call once the transform has run to its end.
  bool consumedExactly() const { return !overrun_ && made_.empty(); }

 private:
  TransformPass& pass_;
  std::deque<std::uint8_t>& made_;
  bool overrun_ = false;
};

// Queues what the transform makes for the decoder.
class QueueingSink final : public TransformSink {
 public:
  explicit QueueingSink(std::deque<std::uint8_t>& made) : made_(made) {}
  void put(std::uint8_t b) override { made_.push_back(b); }
  void progress(double) override {}

 private:
  std::deque<std::uint8_t>& made_;
};

// Answers the decoder's side requests from the encoder's events and insists
// that both sides make the same requests: the same cells, the mode bit at
// the same place, and a model reset before the same decisions. The
// transform is run on until the event asked for has been made.
class PulledSide {
 public:
  PulledSide(TransformPass& pass, SideEventLog& log) : pass_(pass), log_(log) {}

  void resetModel() { decoderReset_ = true; }
  bool decodeDecision(int cell) {
    fill();
    using Kind = SideEventLog::Kind;
    if (!log_.pending() || encoderReset_ != decoderReset_ ||
        (log_.next().kind != Kind::Space && log_.next().kind != Kind::LineBreak) || log_.next().cell != cell) {
      failed_ = true;
      return false;
    }
    encoderReset_ = decoderReset_ = false;
    const bool lineBreak = log_.next().kind == Kind::LineBreak;
    log_.take();
    return lineBreak;
  }
  int decodeMode() {
    fill();
    using Kind = SideEventLog::Kind;
    if (!log_.pending() || (log_.next().kind != Kind::ModeCrLf && log_.next().kind != Kind::ModeLf)) {
      failed_ = true;
      return kModeLf;
    }
    const int mode = log_.next().kind == Kind::ModeCrLf ? kModeCrLf : kModeLf;
    log_.take();
    return mode;
  }
  // Call once the transform has run to its end. Resets after the last
  // decision do not matter: every file resets the model before its first.
  bool consumedExactly() {
    skipResets();
    return !failed_ && !log_.pending();
  }

 private:
  void skipResets() {
    while (log_.pending() && log_.next().kind == SideEventLog::Kind::Reset) {
      encoderReset_ = true;
      log_.take();
    }
  }
  void fill() {
    skipResets();
    while (!log_.pending() && pass_.advance()) skipResets();
  }

  TransformPass& pass_;
  SideEventLog& log_;
  bool encoderReset_ = false, decoderReset_ = false;
  bool failed_ = false;
};

// Compares the decoder's output with the input as it comes.
class ComparingOutput {
 public:
  explicit ComparingOutput(FileContent& expected) : expected_(expected), size_(expected.size()) {}
  void put(std::uint8_t b) {
    if (differs_) return;
    if (matched_ < size_ && expected_.next() == b) ++matched_;
    else differs_ = true;
  }
  bool matchedExactly() const { return !differs_ && matched_ == size_; }

 private:
  ContentReader expected_;
  std::int64_t size_;
  std::int64_t matched_ = 0;
  bool differs_ = false;
};

bool endsWithLineFeedAndSpace(FileContent& input) {
  std::uint8_t last[2] = {0, 0};
  if (input.size() < 2) return false;
  if (input.readAt(input.size() - 2, last) < 2) throw InputChanged();
  return last[0] == '\n' && last[1] == ' ';
}

}  // namespace

bool streamsExactly(FileContent& input, int flags, std::int64_t fileSize, const WordDictionary& dictionary,
                    TransformDigest& digest) {
  std::deque<std::uint8_t> made;
  SideEventLog log;
  QueueingSink queue(made);
  DigestingSink sink(queue, digest);
  DigestingSide side(log, digest);
  TransformPass pass(input, flags, fileSize, dictionary, side, sink);
  PulledInput in(pass, made);
  PulledSide decisions(pass, log);
  ComparingOutput out(input);
  TransformDecoder decoder(dictionary, in, decisions, out, input.size(), fileSize, ProgressDisplay(nullptr));
  try {
    decoder.run();
  } catch (const TextTransformError&) {
    return false;
  }
  while (pass.advance()) {
  }
  return decoder.badCodewords() == 0 && in.consumedExactly() && decisions.consumedExactly() && out.matchedExactly();
}

int checkedFlags(FileContent& input, int detectedFlags, std::int64_t fileSize, const WordDictionary& dictionary,
                 TransformDigest& digest) {
  const int flags = endsWithLineFeedAndSpace(input) ? detectedFlags & ~flagNewlineSpace : detectedFlags;
  return flags != 0 && streamsExactly(input, flags, fileSize, dictionary, digest) ? flags : 0;
}

TransformedFile transformSafely(std::span<const std::uint8_t> input, int detectedFlags, std::int64_t fileSize,
                                const WordDictionary& dictionary) {
  MemoryContent content(input);
  TransformDigest digest;
  return transformFile(content, checkedFlags(content, detectedFlags, fileSize, dictionary, digest), fileSize,
                       dictionary);
}

}  // namespace korvanth
