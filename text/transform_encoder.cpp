/*
 * Turns one file into a flag byte followed by codewords, markers and literal bytes, while
 * line-break choices go to a separate side sink. Input passes through an optional newline-space
 * toggle, then a per-byte dispatcher gathers letters into a word and handles other bytes by
 * escaping, raw copying, punctuation spacing or gap modelling. A gathered word is flushed before
 * the byte that ends it is written, which keeps the output in input order. The decoder repeats the
 * same column, previous-byte and mode bookkeeping, so a change here needs its counterpart there.
 */
#include "text/transform_encoder.h"

#include <algorithm>
#include <array>
#include <memory>

#include "text/codeword.h"
#include "text/line_break_model.h"
#include "text/transform_flags.h"

namespace korvanth {
namespace {

constexpr int kEndOfInput = -1;
// Distinct from kEndOfInput because the toggle can hold back the end itself.
constexpr int kHeldNone = -2;        // no byte is held back
constexpr int kHeldTwoSpaces = 1024;  // two spaces are still to be delivered
constexpr int kWordCapacity = 1023;
constexpr std::size_t kShortestPartialMatch = 5;
constexpr std::int64_t kRawRunAfterEscape = 32;
constexpr std::int64_t kProgressSteps = 100;
enum CaseState { kLowerCase = 0, kLeadingCapital = 1, kAllCapitals = 2 };

}  // namespace

// Holds references to the dictionary and both sinks, so these must outlive the run.
class EncoderRun {
 public:
  EncoderRun(FileContent& input, int flags, std::int64_t fileSize, const WordDictionary& dictionary,
             SideEventSink& side, TransformSink& out)
      : input_(input), length_(input.size()), dictionary_(dictionary), fileSize_(fileSize), side_(side), out_(out) {
    const EncodingFlags encoding = flagsForEncoding(flags);
    f_ = encoding.active;
    swap_ = f_.has(flagMarkerSwap);
    // Swapped whatever swap_ says: the decoder learns that setting only from this byte. It is
    // written during construction, before any advance().
    out_.put(static_cast<std::uint8_t>(markerSwap(encoding.flagByte)));
  }

  // One step of the main loop (the first also reads the first byte, the
  // last flushes the final word); false once the file is done.
  bool advance() {
    if (finished_) return false;
    if (!started_) {
      started_ = true;
      if (!swap_ && !f_.has(flagDictionary)) rawRun_ = rawLeft_ = length_;
      else rawRun_ = kRawRunAfterEscape;
      progressStep_ = std::max<std::int64_t>(1, (length_ + kProgressSteps - 1) / kProgressSteps);
      ch_ = read();
    }
    // Tested before step() because ch_ may now be -1, which must not index needsEscape. After a
    // final line feed the toggle delivers an extra space as the end is met, and stopping here
    // keeps it unwritten.
    if (endMet_) {
      flushWord();
      finished_ = true;
      return true;
    }
    if (position_ % progressStep_ == 0)
      out_.progress(100.0 * static_cast<double>(position_) / static_cast<double>(length_));
    step();
    return true;
  }

 private:
  // Input through the newline-space toggle.
  int read() {
    int d;
    if (held_ != kHeldNone) {
      if (held_ == kHeldTwoSpaces) {
        held_ = ' ';
        d = ' ';
      } else {
        d = held_;
        held_ = kHeldNone;
      }
    } else {
      const int c = nextInput();
      // After a line feed, no space becomes one, exactly one becomes none, and two or more gain
      // one. For example, two spaces come out as three: one returned now and two through
      // kHeldTwoSpaces.
      if (f_.has(flagNewlineSpace) && last_ == '\n') {
        if (c == ' ') {
          d = nextInput();
          if (d == ' ') held_ = kHeldTwoSpaces;
        } else {
          held_ = c;
          d = ' ';
        }
      } else {
        d = c;
      }
    }
    last_ = d;
    ++position_;
    return d;
  }

  int nextInput() {
    const int c = input_.next();
    if (c < 0) endMet_ = true;
    return c < 0 ? kEndOfInput : c;
  }

  void write(int b) { out_.put(static_cast<std::uint8_t>(swap_ ? markerSwap(b) : b)); }

  // The order matters: a raw run overrides everything, and bytes needing an escape are caught
  // before the letter tests.
  void step() {
    if (rawLeft_ > 0) return rawByte();
    if (f_.needsEscape[static_cast<std::size_t>(ch_)]) return escape();
    if (isUpper(ch_)) return capital();
    if (isLower(ch_)) return lowerCase();
    otherByte();
  }

  // Leaves prev_ and lineStart_ alone, as the decoder does in its raw branch. The run ends only
  // after rawRun_ text bytes in a row, since any other byte restarts the count; the side model is
  // then reset at the next gap.
  void rawByte() {
    if (isTextByte(ch_)) {
      if (--rawLeft_ == 0) resetPending_ = true;
    } else {
      rawLeft_ = rawRun_;
    }
    write(ch_);
    ch_ = read();
  }

  void escape() {
    flushWord();
    write(markerEscape);
    write(ch_);
    // With the marker swap on, no raw run starts and each such byte is escaped singly.
    if (!swap_ && !isTextByte(ch_)) rawLeft_ = rawRun_;
    prev_ = ch_;
    ch_ = read();
  }

  // "WORD" becomes all capitals at its second letter, while "WoRD" is split into "Wo" and "RD"
  // because a capital after position one cannot join a leading-capital word.
  void capital() {
    if (wordLength_ == 0) {
      caseState_ = kLeadingCapital;
    } else if (caseState_ == kLeadingCapital && wordLength_ == 1) {
      caseState_ = kAllCapitals;
    } else if (caseState_ != kAllCapitals) {
      flushWord();
      caseState_ = kLeadingCapital;
    }
    append(ch_);
    prev_ = ch_;
    ch_ = read();
  }

  void lowerCase() {
    if (wordLength_ == 0) {
      caseState_ = kLowerCase;
    } else if (caseState_ == kAllCapitals) {
      flushWord();
      // Ends the decoder's all-capitals state; without it "HTMLpage" would come back as
      // "HTMLPAGE".
      if (f_.has(flagCaseMarkers)) write(markerNoSpace);
      caseState_ = kLowerCase;
    }
    append(ch_);
    prev_ = ch_;
    ch_ = read();
  }

  void otherByte() {
    flushWord();
    const int next = read();
    if (f_.has(flagLineBreaks) && (ch_ == ' ' || ch_ == '\n' || (ch_ == '\r' && next == '\n'))) return gap(next);
    if (f_.has(flagPunctuation) && ch_ > ' ') {
      if (isLetter(prev_)) {
        // The decoder counts a held space towards the file length, so at the end it would stop
        // before reading the join marker: for "ab," it has 2 bytes plus 1 held, which already
        // makes 3.
        if (next != kEndOfInput) {
          write(' ');
          write(markerJoin);
        }
        write(ch_);
      } else if (isLower(next)) {
        write(ch_);
        // The decoder drops this marker together with the space after it, so the lowercase word
        // follows a space only in the coded form.
        write(markerNoSpace);
        write(' ');
      } else {
        write(ch_);
      }
    } else {
      write(ch_);
    }
    prev_ = ch_;
    ch_ = next;
  }

  // A space or line break between words; `next` has just been read.
  void gap(int next) {
    if (resetPending_) {
      resetPending_ = false;
      side_.reset();
    }
    // The lookahead has moved position_ one past ch_. Columns count from 1: with a line feed at
    // index 9, lineStart_ is 10 and a space at index 14 has column 5.
    const std::int64_t chPosition = position_ - 1;
    if (ch_ == '\r') {
      // In LF mode a modelled break decodes without a carriage return, so this one is written out
      // and the line feed is handled by the next step.
      if (mode_ == kModeLf) {
        write('\r');
        prev_ = '\r';
        ch_ = next;
        return;
      }
      const int after = read();
      const int r = decide(prev_, '\n', after, chPosition - lineStart_ + 1);
      // The mode is sent once, right after the first decision that turns a break into a space,
      // which is where the decoder asks for it.
      if (mode_ == kModeUnknown && r != '\n') {
        mode_ = kModeCrLf;
        side_.mode(kModeCrLf);
      }
      lineStart_ = position_;
      write(r == '\n' ? markerCrLf : ' ');
      prev_ = '\n';
      ch_ = after;
      return;
    }
    // A lone line feed would decode as CR LF in this mode, so it stays literal.
    if (ch_ == '\n' && mode_ == kModeCrLf) {
      write('\n');
      lineStart_ = position_;
      prev_ = '\n';
      ch_ = next;
      return;
    }
    const int r = decide(prev_, ch_, next, chPosition - lineStart_ + 1);
    if (mode_ == kModeUnknown && r != ch_) {
      mode_ = kModeLf;
      side_.mode(kModeLf);
    }
    write(r);
    if (ch_ == '\n') lineStart_ = position_;
    prev_ = ch_;
    ch_ = next;
  }

  // Moves a modelled space/line-break choice to the side stream.
  int decide(int prev, int current, int next, std::int64_t column) {
    const int cell = breakCell(prev, next, column, fileSize_);
    // No event is recorded here; the decoder finds the same cell and asks nothing. Otherwise real
    // spaces are recorded too, since the decoder sees just a space.
    if (cell == kNoBreakCell) return current;
    side_.decision(cell, current == '\n');
    return ' ';
  }

  void append(int c) {
    word_[static_cast<std::size_t>(wordLength_++)] = static_cast<std::uint8_t>(c);
    // Flushing at capacity keeps word_ in bounds: 2000 lowercase letters go out as 1023 and 977.
    if (wordLength_ == kWordCapacity) flushWord();
  }

  void writeCodeword(std::int32_t w) {
    const Codeword code = codewordFor(w);
    for (int i = 0; i < code.length; ++i) write(code.bytes[i]);
  }

  void writeLiterals(std::span<const std::uint8_t> letters) {
    for (std::uint8_t b : letters) write(b);
  }

  // Writes the collected word with its case marker, as a codeword, a
  // dictionary prefix or suffix with literal letters, or literals.
  void flushWord() {
    const auto length = static_cast<std::size_t>(wordLength_);
    // Cleared first; the letters stay in word_ until they are written below.
    wordLength_ = 0;
    if (length == 0) return;
    const std::span<std::uint8_t> word(word_.data(), length);
    int marker = 0;
    if (f_.has(flagCaseMarkers) && caseState_ == kLeadingCapital) {
      word[0] = static_cast<std::uint8_t>(toLower(word[0]));
      marker = markerCapital;
    } else if (f_.has(flagCaseMarkers) && caseState_ == kAllCapitals) {
      for (auto& b : word) b = static_cast<std::uint8_t>(toLower(b));
      marker = markerAllCaps;
    }
    auto writeMarker = [&] {
      if (marker != 0) write(marker);
    };
    if (f_.has(flagDictionary)) {
      if (const std::int32_t w = dictionary_.findWord(word)) {
        writeMarker();
        writeCodeword(w);
        return;
      }
      if (f_.has(flagPartialMatch) && writePartialMatch(word, writeMarker)) return;
    }
    writeMarker();
    writeLiterals(word);
  }

  template <class WriteMarker>
  bool writePartialMatch(std::span<const std::uint8_t> word, WriteMarker& writeMarker) {
    // The whole word has already failed, so only proper parts are tried. Words of five letters or
    // fewer give at most 4 and match nothing.
    const std::size_t longest = std::min<std::size_t>(word.size() - 1, kMaxDictionaryWordLength);
    std::uint32_t h = 0;
    std::int32_t prefixWord = 0;
    std::size_t prefixLength = 0;
    for (std::size_t i = 1; i <= longest; ++i) {
      // The hash must take in the first four letters too, so it is extended before the length
      // test.
      h = extendDictionaryHash(h, word[i - 1]);
      if (i < kShortestPartialMatch) continue;
      if (const std::int32_t w = dictionary_.findWord(word.first(i), h)) {
        // Later hits overwrite earlier ones, leaving the longest prefix, which wins over any
        // suffix.
        prefixWord = w;
        prefixLength = i;
      }
    }
    if (prefixWord != 0) {
      writeMarker();
      writeCodeword(prefixWord);
      writeLiterals(word.subspan(prefixLength));
      return true;
    }
    for (std::size_t j = longest; j >= kShortestPartialMatch; --j) {
      if (const std::int32_t w = dictionary_.findWord(word.last(j))) {
        writeMarker();
        writeLiterals(word.first(word.size() - j));
        writeCodeword(w);
        return true;
      }
    }
    return false;
  }

  ContentReader input_;
  std::int64_t length_;
  const WordDictionary& dictionary_;
  std::int64_t fileSize_;
  SideEventSink& side_;
  TransformSink& out_;
  bool started_ = false;
  bool finished_ = false;
  std::int64_t progressStep_ = 1;
  ActiveFlags f_;
  bool swap_ = false;

  bool endMet_ = false;
  int held_ = kHeldNone;
  int last_ = 0;

  std::array<std::uint8_t, kWordCapacity + 1> word_{};
  int wordLength_ = 0;
  int caseState_ = kLowerCase;
  std::int64_t rawLeft_ = 0;
  std::int64_t rawRun_ = 0;
  int prev_ = 0;
  int ch_ = 0;
  std::int64_t position_ = -1;  // index of the byte last delivered
  std::int64_t lineStart_ = 0;
  bool resetPending_ = true;
  int mode_ = kModeUnknown;
};

TransformPass::TransformPass(FileContent& input, int flags, std::int64_t fileSize, const WordDictionary& dictionary,
                             SideEventSink& side, TransformSink& out)
    : run_(std::make_unique<EncoderRun>(input, flags, fileSize, dictionary, side, out)) {}

// Defined where EncoderRun is complete, as deleting it requires.
TransformPass::~TransformPass() = default;

bool TransformPass::advance() { return run_->advance(); }

void transformInto(FileContent& input, int flags, std::int64_t fileSize, const WordDictionary& dictionary,
                   SideEventSink& side, TransformSink& out) {
  TransformPass pass(input, flags, fileSize, dictionary, side, out);
  while (pass.advance()) {
  }
}

TransformedFile transformFile(FileContent& input, int flags, std::int64_t fileSize, const WordDictionary& dictionary) {
  TransformedFile out;
  out.flags = flags;
  // Just a starting capacity: 800 input bytes reserve 916, and heavily escaped output may need
  // more.
  out.bytes.reserve(static_cast<std::size_t>(input.size() + input.size() / 8 + 16));
  TransformedFile::Collector collector(out);
  transformInto(input, flags, fileSize, dictionary, out.side, collector);
  return out;
}

TransformedFile transformFile(std::span<const std::uint8_t> input, int flags, std::int64_t fileSize,
                              const WordDictionary& dictionary) {
  MemoryContent content(input);
  return transformFile(content, flags, fileSize, dictionary);
}

}  // namespace korvanth
