// The forward text transform of one file, in memory: dictionary words become
// codewords, capitals and some punctuation become markers, colliding bytes
// are escaped, and word-gap line breaks become side-stream decisions.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "text/file_content.h"
#include "text/side_events.h"
#include "text/word_dictionary.h"

namespace korvanth {

// Receives a transformed file as it is made: its bytes in order, and the
// console progress, due before the next byte.
class TransformSink {
 public:
  virtual void put(std::uint8_t b) = 0;
  virtual void progress(double percent) = 0;

 protected:
  ~TransformSink() = default;
};

struct TransformedFile {
  int flags = 0;                    // the flags it was transformed with
  std::vector<std::uint8_t> bytes;  // the flag byte (exchanged), then the content
  SideEventLog side;

  // Keeps what a transform makes in a TransformedFile.
  class Collector final : public TransformSink {
   public:
    explicit Collector(TransformedFile& file) : file_(file) {}
    void put(std::uint8_t b) override { file_.bytes.push_back(b); }
    void progress(double) override {}  // a form made in memory shows no progress

   private:
    TransformedFile& file_;
  };
};

class EncoderRun;

// Transforms `input` (at least one byte) with the flags `flags` (the
// detected value, or 0 for a raw pass) into `out`, step by step, so that a
// reader can pull the output as it needs it; the side-stream work goes to
// `side`. `fileSize` is the stored size of the whole file, which the
// side-stream contexts depend on. Throws InputChanged when the input
// gives fewer bytes than its size.
class TransformPass {
 public:
  TransformPass(FileContent& input, int flags, std::int64_t fileSize, const WordDictionary& dictionary,
                SideEventSink& side, TransformSink& out);
  ~TransformPass();
  // Makes the next piece of output; false once the whole file is done.
  bool advance();

 private:
  std::unique_ptr<EncoderRun> run_;
};

// A whole pass at once.
void transformInto(FileContent& input, int flags, std::int64_t fileSize, const WordDictionary& dictionary,
                   SideEventSink& side, TransformSink& out);

// The same, kept in memory.
TransformedFile transformFile(FileContent& input, int flags, std::int64_t fileSize, const WordDictionary& dictionary);
TransformedFile transformFile(std::span<const std::uint8_t> input, int flags, std::int64_t fileSize,
                              const WordDictionary& dictionary);

}  // namespace korvanth
