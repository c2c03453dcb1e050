// Builders for tiny BMP and TIFF files, and a harness that feeds bytes
// through an ImageModel bit by bit as the coder does.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tests/support/console_messages.h"
#include "model/primitives/coding_state.h"
#include "model/image/image_model.h"
#include "model/primitives/table_memory.h"
#include "model/primitives/weight_mixer.h"

namespace korvanth::test {

using Bytes = std::vector<std::uint8_t>;

struct BmpFields {
  std::int32_t width = 2;
  std::int32_t height = 2;
  std::int32_t imageSize = 16;
  std::uint32_t pixelOffset = 54;
  std::uint32_t infoSize = 40;
  std::uint32_t compression = 0;
  std::uint16_t bitsPerPixel = 24;
};

// The 54 header bytes of a bottom-up BMP with the given fields.
Bytes bmpHeader(const BmpFields& fields);

// A 24-bit BMP of a smooth noisy picture, rows padded to 4 bytes.
Bytes bmpFile(int width, int height);

// `count` bytes of a smooth picture with rows of `rowLength` bytes.
Bytes smoothPixels(int rowLength, std::size_t count, std::uint32_t seed = 1);

struct TiffEntry {
  std::uint16_t tag;
  std::uint16_t type;
  std::uint32_t count;
  std::uint32_t value;
};

inline constexpr std::uint16_t kShort = 3;
inline constexpr std::uint16_t kLong = 4;
inline constexpr std::uint16_t kRational = 5;

// The twelve entries a writer puts in an uncompressed chunky image.
std::vector<TiffEntry> tiffEntries(std::uint32_t width, std::uint32_t height, std::uint32_t samples,
                                   std::uint32_t compression = 1);

struct TiffLayout {
  std::uint32_t directoryOffset = 8;
  bool bigEndian = false;
};

// A TIFF whose first directory holds `entries` (in the given order), followed
// by `pixelBytes` bytes of smooth pixels with rows of `rowLength` bytes.
Bytes tiffFile(const std::vector<TiffEntry>& entries, std::size_t pixelBytes, int rowLength,
               TiffLayout layout = {});

Bytes readFixture(const std::string& name);

// Feeds bytes through one ImageModel as the bit pipeline would.
class ImageModelHarness {
 public:
  explicit ImageModelHarness(int level = 0, int format = 1);

  void feed(std::span<const std::uint8_t> bytes);

  // The row length the model reported while byte `position` was coded
  // (0 when not an image byte).
  int reported(std::size_t position) const { return reported_.at(position); }
  // How many of the fed bytes, from `from` on, were coded as image bytes.
  std::size_t imageBytes(std::size_t from = 0) const;
  // Every bit of a byte reported the same row length, and exactly 54 inputs
  // were added for each image bit and none otherwise.
  bool consistent() const { return consistent_; }
  // Bits the image inputs alone, through one trained weight set, would take
  // to code the image bytes fed so far.
  double imageCost() const { return imageCost_; }

  const ImageModel& model() const { return model_; }
  CodingState& state() { return state_; }

 private:
  void codeBit(int bit);

  TableMemory memory_;
  std::uint8_t* history_;
  CodingState state_;
  ConsoleMessages console_{stdout};
  WeightMixer mixer_;
  ImageModel model_;
  std::vector<int> reported_;
  int currentReport_ = 0;
  bool consistent_ = true;
  int probability_ = 2048;  // of a 1, for the coming bit
  bool predicting_ = false;  // the coming bit is an image bit
  double imageCost_ = 0;
};

}  // namespace korvanth::test
