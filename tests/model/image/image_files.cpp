/*
 * Writes BMP and TIFF byte strings into memory and steps an image model over given bytes, checking
 * and costing its predictions. Both formats take their pixels from one seeded generator, so equal
 * arguments give equal bytes. The harness makes a prediction at the end of one bit's step and
 * charges for it at the start of the next, so its state carries over between bits and between
 * calls to feed.
 */
#include "image_files.h"

#include <algorithm>
#include <cmath>
#include <fstream>
#include <iterator>
#include <stdexcept>


namespace korvanth::test {

namespace {

void putLittle(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}
void putBig(Bytes& out, std::uint32_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A wave of period 512 for non-negative t: it climbs to 255, holds it at 256 (511 - 256), and
// falls back to 0 at 511.
int triangle(int t) { return t & 256 ? 511 - (t & 511) : t & 511; }

}  // namespace

Bytes bmpHeader(const BmpFields& f) {
  Bytes out = {'B', 'M'};
  // Casting before adding keeps an imageSize of INT32_MAX from overflowing a signed int.
  putLittle(out, static_cast<std::uint32_t>(f.imageSize) + 54, 4);  // file size, not checked
  putLittle(out, 0, 4);
  putLittle(out, f.pixelOffset, 4);
  putLittle(out, f.infoSize, 4);
  putLittle(out, static_cast<std::uint32_t>(f.width), 4);
  putLittle(out, static_cast<std::uint32_t>(f.height), 4);
  putLittle(out, 1, 2);   // planes
  putLittle(out, f.bitsPerPixel, 2);
  putLittle(out, f.compression, 4);
  putLittle(out, static_cast<std::uint32_t>(f.imageSize), 4);
  putLittle(out, 2835, 4);  // 72 dpi
  putLittle(out, 2835, 4);
  putLittle(out, 0, 4);
  putLittle(out, 0, 4);
  return out;
}

Bytes smoothPixels(int rowLength, std::size_t count, std::uint32_t seed) {
  Bytes out;
  out.reserve(count);
  std::uint32_t noise = seed;
  for (std::size_t i = 0; i < count; ++i) {
    const int x = static_cast<int>(i % static_cast<std::size_t>(rowLength));
    const int y = static_cast<int>(i / static_cast<std::size_t>(rowLength));
    const int channel = x % 3;
    noise = noise * 1103515245u + 12345u;
    // Taken from the upper half of the noise, whose low bits repeat quickly; the range is -3 to 3.
    const int jitter = static_cast<int>((noise >> 16) % 7) - 3;
    // The two waves add up to 0..510, so v stays within 61..194. With seed 1 the first byte is 64.
    const int v = (triangle(4 * (x / 3) + 80 * channel) + triangle(3 * y + 150 * channel)) / 4 + 64 + jitter;
    out.push_back(static_cast<std::uint8_t>(std::clamp(v, 0, 255)));
  }
  return out;
}

Bytes bmpFile(int width, int height) {
  // Rounds up to a multiple of 4: width 70 gives 210 bytes, padded to 212. The padding bytes get
  // generated values too, not zeros.
  const int rowLength = (3 * width + 3) & ~3;
  BmpFields fields;
  fields.width = width;
  fields.height = height;
  fields.imageSize = rowLength * height;
  Bytes out = bmpHeader(fields);
  const Bytes pixels = smoothPixels(rowLength, static_cast<std::size_t>(rowLength) * height);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

std::vector<TiffEntry> tiffEntries(std::uint32_t width, std::uint32_t height, std::uint32_t samples,
                                   std::uint32_t compression) {
  // 158, which is where tiffFile puts the pixels only if the directory starts at 8 and holds
  // twelve entries.
  const std::uint32_t pixelStart = 8 + 2 + 12 * 12 + 4;
  return {
      {256, kShort, 1, width},
      {257, kLong, 1, height},
      {258, kShort, samples, 8},  // bits per sample: a list, ignored
      {259, kShort, 1, compression},
      {262, kShort, 1, samples == 3 ? 2u : 1u},  // photometric interpretation
      {273, kLong, 1, pixelStart},               // strip offset
      {277, kShort, 1, samples},
      {278, kLong, 1, height},  // rows per strip
      {279, kLong, 1, width * height * samples},
      {282, kRational, 1, 0},  // resolutions: offsets of rationals, never read here
      {283, kRational, 1, 0},
      {284, kShort, 1, 1},  // chunky
  };
}

Bytes tiffFile(const std::vector<TiffEntry>& entries, std::size_t pixelBytes, int rowLength, TiffLayout layout) {
  const auto put = [&](Bytes& out, std::uint32_t value, int bytes) {
    layout.bigEndian ? putBig(out, value, bytes) : putLittle(out, value, bytes);
  };
  Bytes out = layout.bigEndian ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
  put(out, layout.directoryOffset, 4);
  // Zero-fills the gap up to the directory. An offset below 8 would cut off header bytes already
  // written.
  out.resize(layout.directoryOffset, 0);
  put(out, static_cast<std::uint32_t>(entries.size()), 2);
  for (const TiffEntry& e : entries) {
    put(out, e.tag, 2);
    put(out, e.type, 2);
    put(out, e.count, 4);
    // A SHORT value sits in the first two bytes of the field.
    if (e.type == kShort && e.count == 1) {
      // The order matters for big-endian files: 3 becomes 00 03 00 00, where a four-byte write
      // would give 00 00 00 03.
      put(out, e.value, 2);
      put(out, 0, 2);
    } else {
      put(out, e.value, 4);
    }
  }
  put(out, 0, 4);  // no further directory
  const Bytes pixels = smoothPixels(rowLength, pixelBytes);
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

Bytes readFixture(const std::string& name) {
  const std::string path = std::string(KORVANTH_SOURCE_DIR) + "/tests/model/image/data/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("missing fixture " + path);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Members are initialised in the order the class declares them, so memory_ must stay ahead of
// those that draw on it.
ImageModelHarness::ImageModelHarness(int level, int format)
    : history_(memory_.allocate<std::uint8_t>(FormatRules::forVersion(format, level).historySize)),
      state_(memory_, history_, memoryUnitForLevel(level), FormatRules::forVersion(format, level)),
      mixer_(memory_, 64, 1, 1),
      model_(state_) {
  state_.messages = &console_;  // what the models report is printed, as in a run
}

void ImageModelHarness::feed(std::span<const std::uint8_t> bytes) {
  for (std::uint8_t byte : bytes) {
    for (int i = 7; i >= 0; --i) codeBit((byte >> i) & 1);
  }
}

void ImageModelHarness::codeBit(int bit) {
  // Must run before probability_ is replaced below. An even 2048 costs one bit; the clamp to
  // 1..4095 keeps the logarithm finite and the cost at most 12 bits.
  if (predicting_) imageCost_ -= std::log2((bit ? probability_ : 4096 - probability_) / 4096.0);
  CodingState& s = state_;
  if (s.recordBit(bit)) {
    // Stores the report made ahead of the byte just finished, before the run below overwrites it.
    reported_.push_back(currentReport_);
  }

  mixer_.update(bit);
  const int r = model_.run(mixer_);
  if (mixer_.inputCount() != (r != 0 ? ImageModel::kInputs : 0)) consistent_ = false;
  // A byte's first call normally comes before its first bit, at position 0. The stream's first
  // byte has no such call, so its first comes after one bit.
  const bool firstCallOfByte = s.bitPosition == 0 || (s.historyPosition == 0 && s.bitPosition == 1);
  if (firstCallOfByte) {
    currentReport_ = r;
  } else if (r != currentReport_) {
    consistent_ = false;
  }
  mixer_.selectSet(0, 1);
  probability_ = std::clamp(mixer_.predict(), 1, 4095);
  predicting_ = r != 0;
}

std::size_t ImageModelHarness::imageBytes(std::size_t from) const {
  // `from` must not exceed the number of bytes completed so far.
  return static_cast<std::size_t>(
      std::count_if(reported_.begin() + static_cast<std::ptrdiff_t>(from), reported_.end(), [](int r) { return r != 0; }));
}

}  // namespace korvanth::test
