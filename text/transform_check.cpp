#include "text/transform_check.h"

#include <vector>

#include "text/transform_decoder.h"
#include "text/transform_flags.h"

namespace korvanth {
namespace {

class MemoryInput {
 public:
  explicit MemoryInput(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  int get() {
    if (next_ < bytes_.size()) return bytes_[next_++];
    overrun_ = true;
    return -1;
  }
  bool consumedExactly() const { return !overrun_ && next_ == bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t next_ = 0;
  bool overrun_ = false;
};

// Answers the decoder's side requests from the encoder's recorded events
// and insists that both sides make the same requests: the same cells, the
// mode bit at the same place, and a model reset before the same decisions.
class ReplayedSide {
 public:
  explicit ReplayedSide(const SideEventLog& log) : events_(log.events()) {}

  void resetModel() { decoderReset_ = true; }
  bool decodeDecision(int cell) {
    skipResets();
    using Kind = SideEventLog::Kind;
    if (next_ == events_.size() || encoderReset_ != decoderReset_ ||
        (events_[next_].kind != Kind::Space && events_[next_].kind != Kind::LineBreak) ||
        events_[next_].cell != cell) {
      failed_ = true;
      return false;
    }
    encoderReset_ = decoderReset_ = false;
    return events_[next_++].kind == Kind::LineBreak;
  }
  int decodeMode() {
    skipResets();
    using Kind = SideEventLog::Kind;
    if (next_ == events_.size() || (events_[next_].kind != Kind::ModeCrLf && events_[next_].kind != Kind::ModeLf)) {
      failed_ = true;
      return kModeLf;
    }
    return events_[next_++].kind == Kind::ModeCrLf ? kModeCrLf : kModeLf;
  }
  // Resets after the last decision do not matter: every file resets the
  // model before its first decision.
  bool consumedExactly() {
    skipResets();
    return !failed_ && next_ == events_.size();
  }

 private:
  void skipResets() {
    while (next_ < events_.size() && events_[next_].kind == SideEventLog::Kind::Reset) {
      encoderReset_ = true;
      ++next_;
    }
  }

  const std::vector<SideEventLog::Event>& events_;
  std::size_t next_ = 0;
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
  if (input.readAt(input.size() - 2, last) < 2) throw ContentEndedEarly();
  return last[0] == '\n' && last[1] == ' ';
}

}  // namespace

bool decodesExactly(const TransformedFile& transformed, FileContent& input, std::int64_t fileSize,
                    const WordDictionary& dictionary) {
  MemoryInput in(transformed.bytes);
  ReplayedSide side(transformed.side);
  ComparingOutput out(input);
  TransformDecoder decoder(dictionary, in, side, out, input.size(), fileSize, ProgressDisplay(nullptr));
  try {
    decoder.run();
  } catch (const TextTransformError&) {
    return false;
  }
  return decoder.badCodewords() == 0 && in.consumedExactly() && side.consumedExactly() && out.matchedExactly();
}

bool decodesExactly(const TransformedFile& transformed, std::span<const std::uint8_t> input, std::int64_t fileSize,
                    const WordDictionary& dictionary) {
  MemoryContent content(input);
  return decodesExactly(transformed, content, fileSize, dictionary);
}

int flagsToTry(FileContent& input, int detectedFlags) {
  return endsWithLineFeedAndSpace(input) ? detectedFlags & ~flagNewlineSpace : detectedFlags;
}

TransformedFile transformSafely(std::span<const std::uint8_t> input, int detectedFlags, std::int64_t fileSize,
                                const WordDictionary& dictionary) {
  MemoryContent content(input);
  const int flags = flagsToTry(content, detectedFlags);
  if (flags != 0) {
    TransformedFile transformed = transformFile(content, flags, fileSize, dictionary);
    if (decodesExactly(transformed, content, fileSize, dictionary)) return transformed;
  }
  return transformFile(content, 0, fileSize, dictionary);
}

}  // namespace korvanth
