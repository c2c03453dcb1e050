// The run-level text transform: dictionary loading with its messages and
// failures, and files coded through the real main stream and side trailer.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "coder/stream_coder.h"
#include "model/primitives/table_memory.h"
#include "tests/text/text_fixture.h"
#include "text/text_transform.h"
#include "text/transform_flags.h"

namespace korvanth {
namespace {

using testing::Bytes;
using testing::bytes;

// Keeps what the transform reports: the texts, and its progress calls as
// "[" (start), "p" (a report) and "]" (end).
class RecordedMessages final : public RunMessages {
 public:
  void text(std::string_view t) override { log += t; }
  void fileProgressStart() override { log += "["; }
  void fileProgress(double percent) override {
    log += "p";
    EXPECT_GE(percent, lastPercent);
    EXPECT_LE(percent, 100.0);
    lastPercent = percent;
  }
  void fileProgressEnd() override {
    log += "]";
    lastPercent = 0;
  }
  std::string log;
  double lastPercent = 0;
};

// The side stream of a whole archive held in memory, handed to `transform`.
void readSideTrailer(TextTransform& transform, const Bytes& archive) {
  const std::span<const std::uint8_t> all(archive);
  const std::uint32_t length = TextTransform::sideStreamLengthInTrailer(all.last(4), static_cast<std::int64_t>(all.size()));
  transform.readSideTrailer(all.subspan(all.size() - 4 - length, length), length);
}

class TempDictionary {
 public:
  explicit TempDictionary(const std::string& content)
      : path_(::testing::TempDir() + "korvanth_test_" + std::to_string(reinterpret_cast<std::uintptr_t>(this)) + ".dic") {
    std::ofstream(path_, std::ios::binary) << content;
  }
  ~TempDictionary() { std::remove(path_.c_str()); }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

TEST(TextTransformRun, LoadingPrintsItsProgress) {
  TempDictionary dic("az!\nay8\naxO\nawf\nav}\nthe\n");
  RecordedMessages messages;
  TextTransform transform(dic.path(), &messages);
  EXPECT_EQ(messages.log, "- loading dictionary " + dic.path() +
                              "\nwarning: hash collisions=2\n- loaded dictionary 5/559168 words\n");
}

TEST(TextTransformRun, EachFileReportsItsProgressBetweenStartAndEnd) {
  TempDictionary dic("the\nof\n");
  RecordedMessages messages;
  TextTransform transform(dic.path(), &messages);
  messages.log.clear();
  TableMemory memory;
  ByteSink sink;
  MainStreamEncoder encoder(sink, memory, memory.allocate<std::uint8_t>(kHistorySize), memoryUnitForLevel(0));
  MainStreamOutput coded(encoder);
  const Bytes file = bytes(std::string(300, 'a'));
  transform.encodeFile(file, transform.detectTextFlags(file), coded);
  transform.encodeFile(file, 0, coded);
  // One report per percent of the file, from 0.
  const std::string oneFile = "[" + std::string(100, 'p') + "]";
  EXPECT_EQ(messages.log, oneFile + oneFile);
}

TEST(TextTransformRun, MissingDictionaryEndsTheRunWithExitCode1) {
  try {
    TextTransform transform("/nonexistent/tindra.dic", nullptr);
    ADD_FAILURE() << "no error";
  } catch (const TextTransformError& e) {
    EXPECT_STREQ(e.what(), "Can't open dictionary /nonexistent/tindra.dic\n");
    EXPECT_EQ(e.exitCode(), 1);
  }
}

// Packs files as one run (main stream, then trailer) and unpacks them again.
std::vector<Bytes> packAndUnpack(const std::string& dictionary, const std::vector<Bytes>& files,
                                 std::vector<int>* codedFlags = nullptr) {
  Bytes archive;
  std::size_t mainLength = 0;
  {
    TextTransform transform(dictionary, nullptr);
    TableMemory memory;
    ByteSink sink;
    MainStreamEncoder encoder(sink, memory, memory.allocate<std::uint8_t>(kHistorySize), memoryUnitForLevel(0));
    MainStreamOutput coded(encoder);
    for (const Bytes& f : files) {
      transform.encodeFile(f, transform.detectTextFlags(f), coded);
      if (codedFlags) codedFlags->push_back(transform.lastFileFlags());
    }
    encoder.flush();
    mainLength = sink.bytes().size();
    sink.write(transform.finishSideTrailer());
    archive = sink.bytes();
  }
  TextTransform transform(dictionary, nullptr);
  readSideTrailer(transform, archive);
  EXPECT_EQ(static_cast<std::size_t>(transform.sideStreamLength()), archive.size() - mainLength - 4);
  TableMemory memory;
  ByteSource source(std::span<const std::uint8_t>(archive.data(), mainLength));
  MainStreamDecoder decoder(source, memory, memory.allocate<std::uint8_t>(kHistorySize), memoryUnitForLevel(0));
  MainStreamInput coded(decoder);
  std::vector<Bytes> out;
  for (const Bytes& f : files) {
    ByteSink sink;
    transform.decodeFile(coded, static_cast<std::int64_t>(f.size()), sink);
    out.push_back(sink.bytes());
  }
  return out;
}

// Lines of prose; with `breakEvenOnly` only every other line ends in a line break.
std::string prose(int lines, const char* lineEnd, bool breakEvenOnly = false) {
  std::string s;
  const char* const text[] = {"the people of the nation said that", "it was good, and they were there.",
                              "Then they came back; they could see", "many words in the water."};
  for (int i = 0; i < lines; ++i) s += std::string(text[i % 4]) + (breakEvenOnly && i % 2 == 1 ? " " : lineEnd);
  return s;
}

TEST(TextTransformRun, FilesOfARunShareTheStreamsAndTheFallbackLeavesNoSideTrace) {
  TempDictionary dic("the\nof\nand\nthey\nwas\nthat\nsaid\npeople\nnation\nwere\nthere\nmany\nwords\nwater\n");
  // The second file has modelled gaps but must be coded raw; the third
  // decodes only if nothing of the second reached the side stream.
  const std::vector<Bytes> files = {
      bytes(prose(600, "\r\n")),
      bytes(prose(1200, "\n", true) + std::string(1023, 'A') + "bcd"),
      bytes(prose(600, "\n")),
      bytes(prose(600, "\n") + "\n "),
      bytes(std::string("\x01\x02 binary \xFF\xFE", 12)),
  };
  std::vector<int> coded;
  EXPECT_EQ(packAndUnpack(dic.path(), files, &coded), files);
  ASSERT_EQ(coded.size(), files.size());
  EXPECT_NE(coded[0] & flagLineBreaks, 0);
  EXPECT_EQ(coded[1], 0);
  EXPECT_NE(coded[2] & flagLineBreaks, 0);
}

// A content as a file shows it that changes while it is packed: its bytes
// become `after` once it has been read from the start `steadyReads` times,
// and it may promise more bytes than it has.
class UnsteadyContent final : public FileContent {
 public:
  UnsteadyContent(const Bytes& before, const Bytes& after, int steadyReads, std::int64_t promisedExtra = 0)
      : before_(before), after_(after), steadyReads_(steadyReads), promisedExtra_(promisedExtra) {}
  std::int64_t size() const override { return static_cast<std::int64_t>(before_.size()) + promisedExtra_; }
  std::size_t readAt(std::int64_t offset, std::span<std::uint8_t> into) override {
    if (offset == 0) ++startsRead_;
    return MemoryContent(startsRead_ > steadyReads_ ? after_ : before_).readAt(offset, into);
  }

 private:
  const Bytes &before_, &after_;
  int steadyReads_;
  std::int64_t promisedExtra_;
  int startsRead_ = 0;
};

// The packing side of a run, coding into memory.
struct PackingRun {
  explicit PackingRun(const std::string& words) : dictionary(words), transform(dictionary.path(), nullptr) {}
  TempDictionary dictionary;
  TextTransform transform;
  TableMemory memory;
  ByteSink sink;
  MainStreamEncoder encoder{sink, memory, memory.allocate<std::uint8_t>(kHistorySize), memoryUnitForLevel(0)};
  MainStreamOutput coded{encoder};
};

TEST(TextTransformRun, AnInputShorterThanItsSizeStopsTheFileOnEveryPass) {
  PackingRun run("the\nof\nand\n");
  // Text is checked before it is coded; binary data is coded as it is read.
  for (const Bytes& file : {bytes(prose(40, "\n")), bytes(std::string("\x01\x02\xFF\xFE\x00 binary", 13))}) {
    UnsteadyContent content(file, file, 0, 1);
    EXPECT_THROW(run.transform.encodeFile(content, run.transform.detectTextFlags(file), run.coded), InputChanged);
  }
}

TEST(TextTransformRun, TextThatChangesAfterItsCheckStopsTheFile) {
  PackingRun run("the\nof\nand\npeople\nnation\n");
  const Bytes before = bytes(prose(40, "\n"));
  Bytes after = before;
  after[after.size() / 2] ^= 0x20;  // one letter changes case
  const int flags = run.transform.detectTextFlags(before);
  ASSERT_NE(flags, 0);
  {
    // The check reads the file twice from the start (transform and
    // comparison); a change before the coding pass is caught.
    UnsteadyContent content(before, after, 2);
    EXPECT_THROW(run.transform.encodeFile(content, flags, run.coded), InputChanged);
  }
  {
    UnsteadyContent content(before, after, 3);  // changes only after all passes
    EXPECT_NO_THROW(run.transform.encodeFile(content, flags, run.coded));
    EXPECT_EQ(run.transform.lastFileFlags(), flags);
  }
}

TEST(TextTransformRun, CorruptCodewordInTheArchiveEndsWithExitCode2) {
  TempDictionary dic("the\n");
  TextTransform transform(dic.path(), nullptr);
  readSideTrailer(transform, Bytes{'x', 'x', 'x', 'x', 0, 0, 0, 0});
  // Main-stream bytes that decode to the flag byte 0x3C and then codeword 0xC9 0x80.
  Bytes wire;
  {
    TableMemory memory;
    ByteSink sink;
    MainStreamEncoder encoder(sink, memory, memory.allocate<std::uint8_t>(kHistorySize), memoryUnitForLevel(0));
    for (int b : {0x3C, 0xC9, 0x80, int{'x'}}) encoder.encodeByte(b);
    encoder.flush();
    wire = sink.bytes();
  }
  TableMemory memory;
  ByteSource source(wire);
  MainStreamDecoder decoder(source, memory, memory.allocate<std::uint8_t>(kHistorySize), memoryUnitForLevel(0));
  MainStreamInput coded(decoder);
  ByteSink out;
  try {
    transform.decodeFile(coded, 10, out);
    ADD_FAILURE() << "no error";
  } catch (const TextTransformError& e) {
    EXPECT_STREQ(e.what(), "File is corrupted!\n");
    EXPECT_EQ(e.exitCode(), 2);
  }
}

}  // namespace
}  // namespace korvanth
