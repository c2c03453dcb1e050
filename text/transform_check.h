// The encoder's safety net: a transformed file is decoded, with its side
// decisions, before anything of it is coded. Only when it gives back the
// input exactly, consuming every byte and every decision, may it be coded;
// otherwise the file is coded with the transform off.
#pragma once

#include <cstdint>
#include <span>

#include "text/transform_encoder.h"
#include "text/word_dictionary.h"

namespace korvanth {

// A fingerprint of a transform's bytes and side work, by which a later pass
// over the same input shows that it made the same.
class TransformDigest {
 public:
  void put(std::uint8_t b) { mix(b); }
  void reset() { mix(kReset); }
  void decision(int cell, bool lineBreak) { mix(kDecision + 2 * static_cast<std::uint32_t>(cell) + (lineBreak ? 1 : 0)); }
  void mode(int mode) { mix(kMode + static_cast<std::uint32_t>(mode)); }
  bool operator==(const TransformDigest&) const = default;

 private:
  // Side work is told apart from bytes by values above 255.
  static constexpr std::uint32_t kReset = 0x100, kMode = 0x200, kDecision = 0x400;
  // 64-bit FNV-1a.
  static constexpr std::uint64_t kOffsetBasis = 0xCBF29CE484222325ull, kPrime = 0x100000001B3ull;
  void mix(std::uint32_t v) { h_ = (h_ ^ v) * kPrime; }
  std::uint64_t h_ = kOffsetBasis;
};

// Passes a transform's bytes on to `next`, fingerprinting them on the way.
class DigestingSink final : public TransformSink {
 public:
  DigestingSink(TransformSink& next, TransformDigest& digest) : next_(next), digest_(digest) {}
  void put(std::uint8_t b) override {
    digest_.put(b);
    next_.put(b);
  }
  void progress(double percent) override { next_.progress(percent); }

 private:
  TransformSink& next_;
  TransformDigest& digest_;
};

// Passes a transform's side work on to `next`, fingerprinting it on the way.
class DigestingSide final : public SideEventSink {
 public:
  DigestingSide(SideEventSink& next, TransformDigest& digest) : next_(next), digest_(digest) {}
  void reset() override {
    digest_.reset();
    next_.reset();
  }
  void decision(int cell, bool lineBreak) override {
    digest_.decision(cell, lineBreak);
    next_.decision(cell, lineBreak);
  }
  void mode(int mode) override {
    digest_.mode(mode);
    next_.mode(mode);
  }

 private:
  SideEventSink& next_;
  TransformDigest& digest_;
};

// Transforms `input` with `flags` and decodes the output as it is made,
// comparing it with the input read once more, so nothing of the file is
// held. True when it decodes exactly; `digest` then fingerprints what the
// transform made. Throws InputChanged as a transform pass does.
bool streamsExactly(FileContent& input, int flags, std::int64_t fileSize, const WordDictionary& dictionary,
                    TransformDigest& digest);

// The flags a file is coded with: the detected ones (without the
// newline-space toggle when the file ends in a line feed and one space,
// which the toggle would lose) when the transform with them decodes
// exactly, and `digest` then fingerprints it; else 0, the raw pass.
int checkedFlags(FileContent& input, int detectedFlags, std::int64_t fileSize, const WordDictionary& dictionary,
                 TransformDigest& digest);

// The form in which a file is coded, made in memory.
TransformedFile transformSafely(std::span<const std::uint8_t> input, int detectedFlags, std::int64_t fileSize,
                                const WordDictionary& dictionary);

}  // namespace korvanth
