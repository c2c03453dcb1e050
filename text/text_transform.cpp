/*
 * Ties dictionary, flag detection, transform and side stream together for a whole run. To encode,
 * a checking pass settles the flags, then a coding pass sends the main bytes to the caller's
 * output and the line-break work to the shared side encoder, which finishSideTrailer closes after
 * the last file. To decode, readSideTrailer hands over the side stream before decodeFile draws on
 * it. Both side coders carry their state from file to file, so files must be decoded in the order
 * they were encoded.
 */
#include "text/text_transform.h"

#include <cstdio>
#include <filesystem>
#include <memory>
#include <new>
#include <vector>

#include "text/text_detection.h"
#include "text/transform_check.h"
#include "text/transform_decoder.h"
#include "text/transform_encoder.h"

namespace korvanth {
namespace {

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// Reads until a chunk comes back short. The size asked for beforehand only guides the reservation,
// so a failed size query or a wrong size does not change what is read.
std::vector<std::uint8_t> readDictionaryFile(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  const auto cannotOpen = [&] {
    return TextTransformError("Can't open dictionary " + path + "\n", TextTransformError::Reason::DictionaryUnreadable);
  };
  if (!file) throw cannotOpen();
  std::vector<std::uint8_t> content;
  constexpr std::size_t kChunk = 1 << 16;
  // Room for the whole file up front, so the buffer is not grown by copying.
  std::error_code error;
  const std::uintmax_t expected = std::filesystem::file_size(path, error);
  // The extra chunk is needed because the loop grows the buffer by a full chunk before it knows
  // how much arrives.
  if (!error && expected < std::uintmax_t{1} << 30) content.reserve(static_cast<std::size_t>(expected) + kChunk);
  std::size_t got = 0;
  do {
    content.resize(content.size() + kChunk);
    got = std::fread(content.data() + content.size() - kChunk, 1, kChunk, file.get());
    content.resize(content.size() - kChunk + got);
  } while (got == kChunk);
  // A short chunk can mean the end or a failure; without this test a partly read dictionary would
  // pass as complete.
  if (std::ferror(file.get())) throw cannotOpen();
  return content;
}

}  // namespace

TextTransform::TextTransform(std::string dictionaryPath, RunMessages* messages,
                             const std::function<void(std::span<const std::uint8_t>)>& seeContent)
    : messages_(messages) {
  sendMessage(messages_, "- loading dictionary %s\n", dictionaryPath.c_str());
  try {
    std::vector<std::uint8_t> content = readDictionaryFile(dictionaryPath);
    // The span points into a local buffer, so the callback must not keep it.
    if (seeContent) seeContent(content);
    dictionary_.load(content, messages_);
  } catch (const std::bad_alloc&) {
    throw TextTransformError("Not enough memory!\n", TextTransformError::Reason::OutOfMemory);
  }
}

std::string TextTransform::dictionaryPathBesideExecutable() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  // Without a usable link the bare name is returned, which is then looked up in the current
  // directory.
  if (error || !executable.has_parent_path()) return kDictionaryFileName;
  return (executable.parent_path() / kDictionaryFileName).string();
}

int TextTransform::detectTextFlags(std::span<const std::uint8_t> file) const {
  // The qualifier is needed: the plain name would find this class's members, which hide the free
  // function.
  return korvanth::detectTextFlags(file, dictionary_);
}

int TextTransform::detectTextFlags(FileContent& file) const { return korvanth::detectTextFlags(file, dictionary_); }

namespace {

// Codes a transform's bytes as they are made, showing its progress.
class CodingSink final : public TransformSink {
 public:
  CodingSink(ByteOutput& coded, ProgressDisplay& progress) : coded_(coded), progress_(progress) {}
  void put(std::uint8_t b) override { coded_.put(b); }
  void progress(double percent) override { progress_.show(percent); }

 private:
  ByteOutput& coded_;
  ProgressDisplay& progress_;
};

// Codes a transform's side work as it is made.
class SideCoding final : public SideEventSink {
 public:
  explicit SideCoding(LineBreakSideEncoder& side) : side_(side) {}
  void reset() override { side_.resetModel(); }
  void decision(int cell, bool lineBreak) override { side_.codeDecision(cell, lineBreak); }
  void mode(int mode) override { side_.codeMode(mode); }

 private:
  LineBreakSideEncoder& side_;
};

}  // namespace

void TextTransform::encodeFile(std::span<const std::uint8_t> input, int detectedFlags, ByteOutput& coded,
                               std::int64_t storedFileSize) {
  MemoryContent content(input);
  encodeFile(content, detectedFlags, coded, storedFileSize);
}

// A transformed file must decode exactly before anything of it is coded.
// So that no copy of the file or of its transformed form is held, the check
// transforms and decodes the file as it is read; the coding pass then reads
// it once more and must make the same output. The raw pass cannot go wrong
// and is coded at once.
void TextTransform::encodeFile(FileContent& input, int detectedFlags, ByteOutput& coded,
                               std::int64_t storedFileSize) {
  // An empty input codes nothing and leaves lastFileFlags_ as the previous file set it.
  if (input.size() <= 0) return;
  // A negative stored size stands for the input's own size. The check and the coding pass get the
  // same value, so they work under the same conditions.
  const std::int64_t fileSize = storedFileSize < 0 ? input.size() : storedFileSize;
  TransformDigest checked;
  // The coding pass uses the flags returned here, which need not be the detected ones.
  const int flags = checkedFlags(input, detectedFlags, fileSize, dictionary_, checked);
  // With flags of 0 there is no digest to compare against, so null is passed.
  codePass(input, flags, fileSize, coded, flags != 0 ? &checked : nullptr);
}

// Transforms the input straight into the two coders while made collects the digest of this pass.
// The digesting wrappers sit in front of the coding adapters, so main bytes and side work both
// enter the comparison.
void TextTransform::codePass(FileContent& input, int flags, std::int64_t fileSize, ByteOutput& coded,
                             const TransformDigest* checked) {
  lastFileFlags_ = flags;
  ProgressDisplay progress(messages_);
  progress.begin();
  TransformDigest made;
  CodingSink coding(coded, progress);
  DigestingSink sink(coding, made);
  SideCoding sideCoding(sideEncoder_);
  DigestingSide side(sideCoding, made);
  try {
    transformInto(input, flags, fileSize, dictionary_, side, sink);
  } catch (const InputChanged&) {
    progress.end();  // the caller's message starts where the progress was
    throw;
  }
  progress.end();
  // A difference shows only after the whole file has gone through. The exception takes back
  // nothing already sent to the output or the side encoder.
  if (checked != nullptr && !(made == *checked)) throw InputChanged();
}

std::int64_t TextTransform::sideStreamLength() const {
  // While encoding this grows with the bytes written so far; once a trailer has been read it is
  // the full size of the stream.
  return extracting_ ? sideDecoder_.length() : sideEncoder_.length();
}

std::vector<std::uint8_t> TextTransform::finishSideTrailer() { return sideEncoder_.finishTrailer(); }

std::uint32_t TextTransform::sideStreamLengthInTrailer(std::span<const std::uint8_t> lengthField,
                                                       std::int64_t archiveLength) {
  return korvanth::sideStreamLengthInTrailer(lengthField, archiveLength);
}

void TextTransform::readSideTrailer(std::span<const std::uint8_t> stream, std::uint32_t expectedLength) {
  // Set before the check, so sideStreamLength() turns to the decoder even when the stream is
  // rejected.
  extracting_ = true;
  sideDecoder_.start(checkedSideStream(stream, expectedLength));
}

void TextTransform::decodeFile(ByteInput& coded, std::int64_t length, ByteOutput& output,
                               std::int64_t storedFileSize) {
  if (length <= 0) return;
  // The decoder borrows the shared side decoder and continues where the previous file left it. A
  // negative stored size falls back to the length to decode.
  TransformDecoder decoder(dictionary_, coded, sideDecoder_, output, length, storedFileSize < 0 ? length : storedFileSize,
                           ProgressDisplay(messages_));
  decoder.run();
}

}  // namespace korvanth
