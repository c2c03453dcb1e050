#include "text/text_transform.h"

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

std::vector<std::uint8_t> readDictionaryFile(const std::string& path) {
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  const auto cannotOpen = [&] {
    return TextTransformError("Can't open dictionary " + path + "\n", kExitDictionaryFailure);
  };
  if (!file) throw cannotOpen();
  std::vector<std::uint8_t> content;
  constexpr std::size_t kChunk = 1 << 16;
  // Room for the whole file up front, so the buffer is not grown by copying.
  std::error_code error;
  const std::uintmax_t expected = std::filesystem::file_size(path, error);
  if (!error && expected < std::uintmax_t{1} << 30) content.reserve(static_cast<std::size_t>(expected) + kChunk);
  std::size_t got = 0;
  do {
    content.resize(content.size() + kChunk);
    got = std::fread(content.data() + content.size() - kChunk, 1, kChunk, file.get());
    content.resize(content.size() - kChunk + got);
  } while (got == kChunk);
  if (std::ferror(file.get())) throw cannotOpen();
  return content;
}

class CoderInput {
 public:
  explicit CoderInput(MainStreamDecoder& coder) : coder_(coder) {}
  int get() { return coder_.decodeByte(); }

 private:
  MainStreamDecoder& coder_;
};

}  // namespace

TextTransform::TextTransform(std::string dictionaryPath, std::FILE* console) : console_(console) {
  if (console_) std::fprintf(console_, "- loading dictionary %s\n", dictionaryPath.c_str());
  try {
    dictionary_.load(readDictionaryFile(dictionaryPath), console_);
  } catch (const std::bad_alloc&) {
    throw TextTransformError("Not enough memory!\n", kExitDictionaryFailure);
  }
}

std::string TextTransform::dictionaryPathBesideExecutable() {
  std::error_code error;
  const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || !executable.has_parent_path()) return kDictionaryFileName;
  return (executable.parent_path() / kDictionaryFileName).string();
}

int TextTransform::detectTextFlags(std::span<const std::uint8_t> file) const {
  return korvanth::detectTextFlags(file, dictionary_);
}

namespace {

// Codes a transform's bytes as they are made, showing its progress.
class CodingSink final : public TransformSink {
 public:
  CodingSink(MainStreamEncoder& coder, ProgressDisplay& progress) : coder_(coder), progress_(progress) {}
  void put(std::uint8_t b) override { coder_.encodeByte(b); }
  void progress(double percent) override { progress_.show(percent); }

 private:
  MainStreamEncoder& coder_;
  ProgressDisplay& progress_;
};

}  // namespace

void TextTransform::encodeFile(std::span<const std::uint8_t> input, int detectedFlags, MainStreamEncoder& coder,
                               std::int64_t storedFileSize) {
  MemoryContent content(input);
  encodeFile(content, detectedFlags, coder, storedFileSize);
}

// A transformed file must decode exactly before it is coded, so it is made
// and checked in memory first; the raw pass cannot go wrong and is coded as
// it is read.
void TextTransform::encodeFile(FileContent& input, int detectedFlags, MainStreamEncoder& coder,
                               std::int64_t storedFileSize) {
  if (input.size() <= 0) return;
  const std::int64_t fileSize = storedFileSize < 0 ? input.size() : storedFileSize;
  const int flags = flagsToTry(input, detectedFlags);
  if (flags != 0) {
    const TransformedFile transformed = transformFile(input, flags, fileSize, dictionary_);
    if (decodesExactly(transformed, input, fileSize, dictionary_)) {
      codeTransformed(transformed, coder);
      return;
    }
  }
  lastFileFlags_ = 0;
  ProgressDisplay progress(console_);
  progress.begin();
  CodingSink sink(coder, progress);
  SideEventLog side;
  transformInto(input, 0, fileSize, dictionary_, side, sink);
  side.replay(sideEncoder_);
  progress.end();
}

void TextTransform::codeTransformed(const TransformedFile& transformed, MainStreamEncoder& coder) {
  lastFileFlags_ = transformed.flags;
  transformed.side.replay(sideEncoder_);
  ProgressDisplay progress(console_);
  progress.begin();
  std::size_t mark = 0;
  for (std::size_t i = 0; i < transformed.bytes.size(); ++i) {
    for (; mark < transformed.progress.size() && transformed.progress[mark].offset == i; ++mark)
      progress.show(transformed.progress[mark].percent);
    coder.encodeByte(transformed.bytes[i]);
  }
  progress.end();
}

std::int64_t TextTransform::sideStreamLength() const {
  return extracting_ ? sideDecoder_.length() : sideEncoder_.length();
}

void TextTransform::writeSideTrailer(ByteSink& archive) { sideEncoder_.writeTrailer(archive); }

void TextTransform::readSideTrailer(std::FILE* archive, std::int64_t archiveLength) {
  extracting_ = true;
  sideDecoder_.start(korvanth::readSideTrailer(archive, archiveLength));
}

void TextTransform::decodeFile(MainStreamDecoder& coder, std::int64_t length, ByteSink& output,
                               std::int64_t storedFileSize) {
  if (length <= 0) return;
  CoderInput input(coder);
  TransformDecoder decoder(dictionary_, input, sideDecoder_, output, length, storedFileSize < 0 ? length : storedFileSize,
                           ProgressDisplay(console_));
  decoder.run();
}

}  // namespace korvanth
