#include "model/image/image_detector.h"

#include <cstdio>

namespace korvanth {

namespace {

// A BMP file header (14 bytes) followed by a 40-byte info header.
constexpr int kBmpHeaderBytes = 54;
constexpr std::uint32_t kBmpPixelOffset = 54;  // pixels right after the headers
constexpr std::uint32_t kBmpInfoHeaderBytes = 40;
// Field offsets from the start of the BMP file.
constexpr int kBmpPixelOffsetField = 10;
constexpr int kBmpInfoSizeField = 14;
constexpr int kBmpWidthField = 18;
constexpr int kBmpHeightField = 22;
constexpr int kBmpBitsPerPixelField = 28;
constexpr int kBmpCompressionField = 30;
constexpr int kBmpImageSizeField = 34;
constexpr int kBmpBytesPerPixel = 3;
constexpr std::uint32_t kBmpBitsPerPixel = 24;
constexpr int kBmpMaxRowPadding = 9;  // generous: real rows pad by at most 3

// "II*\0" just completed, newest byte lowest.
constexpr std::uint32_t kTiffSignature = 0x49492A00;
// The first directory offset 8 as four little-endian bytes, newest lowest.
constexpr std::uint32_t kFirstDirectoryAtEight = 0x08000000;
constexpr int kTiffOffsetFieldBytes = 4;
// The directory is parsed once this many bytes follow the signature.
constexpr int kTiffParseDistance = 200;
constexpr int kTiffEntryCountOffset = 4;  // from tiffStart: file offset 8
constexpr int kTiffFirstEntryOffset = 6;  // from tiffStart: file offset 10
constexpr int kTiffEntryBytes = 12;
constexpr int kTiffTypeShort = 3;
constexpr int kTiffTypeLong = 4;
constexpr int kTiffTagImageWidth = 256;
constexpr int kTiffTagImageLength = 257;
constexpr int kTiffTagCompression = 259;
constexpr int kTiffTagSamplesPerPixel = 277;
constexpr int kTiffUncompressed = 1;
constexpr int kTiffMinPixels = 50;  // images of at most this many pixels are not worth it

// 32-bit two's-complement arithmetic without undefined behaviour.
std::int32_t wrappingMul(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}
std::int32_t wrappingAdd(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Where an image that starts at `start` and holds `length` bytes ends: in
// format 1 the sum wraps at 32 bits like the test's other sums, in format 2
// it is exact.
std::int64_t imageEndAt(const CodingState& s, std::int64_t start, std::int32_t length) {
  const std::int64_t end = start + length;
  return s.rules.version >= 2 ? end : static_cast<std::int32_t>(end);
}

std::uint32_t read16(const CodingState& s, std::int64_t index) {
  return s.at(index) | static_cast<std::uint32_t>(s.at(index + 1)) << 8;
}
std::uint32_t read32(const CodingState& s, std::int64_t index) {
  return read16(s, index) | read16(s, index + 2) << 16;
}

// The size rules of a BMP header with height > 0: 3 bytes per pixel, up to
// 9 bytes of padding per row, and at least one pixel per row.
bool bmpSizesFit(std::int32_t width, std::int32_t height, std::int32_t size) {
  if (height <= 0) return false;
  const std::int32_t pixelBytes = wrappingMul(wrappingMul(kBmpBytesPerPixel, width), height);
  const std::int32_t paddedBytes = wrappingAdd(pixelBytes, wrappingMul(kBmpMaxRowPadding, height));
  return size >= pixelBytes && size <= paddedBytes && size / height / kBmpBytesPerPixel > 0;
}

}  // namespace

int ImageDetector::stepAtByteStart(const CodingState& s) {
  const std::int64_t pos = s.historyPosition;
  if (s.bitPosition == 0 && pos >= imageEnd_) {
    if (!checkBmp(s)) checkTiff(s);
  }
  if (pos >= imageEnd_) {
    rowLength_ = 0;
    imageWidth_ = 0;
    return 0;
  }
  return rowLength_;
}

bool ImageDetector::checkBmp(const CodingState& s) {
  const std::int64_t pos = s.historyPosition;
  const std::int64_t start = pos - kBmpHeaderBytes;
  if (s.at(start) != 'B' || s.at(start + 1) != 'M') return false;
  if (read32(s, start + kBmpPixelOffsetField) != kBmpPixelOffset ||
      read32(s, start + kBmpInfoSizeField) != kBmpInfoHeaderBytes || read32(s, start + kBmpCompressionField) != 0) {
    return false;
  }
  if (s.rules.checkBmpBitsPerPixel && read16(s, start + kBmpBitsPerPixelField) != kBmpBitsPerPixel) return false;
  const auto width = static_cast<std::int32_t>(read32(s, start + kBmpWidthField));
  const auto height = static_cast<std::int32_t>(read32(s, start + kBmpHeightField));
  const auto size = static_cast<std::int32_t>(read32(s, start + kBmpImageSizeField));
  if (!bmpSizesFit(width, height, size)) {
    imageEnd_ = pos;
    return false;
  }
  rowLength_ = size / height;
  imageWidth_ = rowLength_ / kBmpBytesPerPixel;
  imageEnd_ = imageEndAt(s, pos, size);
  sendMessage(s.messages, "BMP %dx%d ", imageWidth_, height);
  return true;
}

void ImageDetector::checkTiff(const CodingState& s) {
  const std::int64_t pos = s.historyPosition;
  if (s.recentBytes == kTiffSignature) tiffStart_ = pos;
  if (pos - tiffStart_ == kTiffOffsetFieldBytes && s.recentBytes != kFirstDirectoryAtEight) tiffStart_ = 0;
  if (tiffStart_ != 0 && pos - tiffStart_ == kTiffParseDistance) parseTiffDirectory(s);
}

void ImageDetector::parseTiffDirectory(const CodingState& s) {
  const std::int64_t pos = s.historyPosition;
  const std::uint32_t entries = read16(s, tiffStart_ + kTiffEntryCountOffset);
  std::int32_t width = 0;
  std::int32_t height = 0;
  std::int32_t compression = 0;
  std::int32_t samples = 0;
  rowLength_ = 0;
  imageWidth_ = 0;
  // Only entries coded completely before this point can be read.
  std::int64_t e = tiffStart_ + kTiffFirstEntryOffset;
  for (std::uint32_t i = 0; i < entries && e < pos - kTiffEntryBytes;
       ++i, e += kTiffEntryBytes) {
    const std::uint32_t tag = read16(s, e);
    const std::uint32_t type = read16(s, e + 2);
    const std::uint32_t count = read32(s, e + 4);
    const auto value = static_cast<std::int32_t>(read32(s, e + 8));
    if ((type != kTiffTypeShort && type != kTiffTypeLong) || count != 1) continue;
    switch (tag) {
      case kTiffTagImageWidth:
        width = value;
        imageWidth_ = value;
        break;
      case kTiffTagImageLength:
        height = value;
        break;
      case kTiffTagCompression:
        compression = value;
        break;
      case kTiffTagSamplesPerPixel:
        samples = value;
        break;
      default:
        break;
    }
  }
  if (width >= 1 && height >= 1 && wrappingMul(width, height) > kTiffMinPixels && compression == kTiffUncompressed &&
      (samples == 1 || samples == 3)) {
    rowLength_ = wrappingMul(width, samples);
    imageEnd_ = imageEndAt(s, tiffStart_, wrappingMul(rowLength_, height));
  }
  if (imageEnd_ > pos) {
    sendMessage(s.messages, "TIFF %dx%dx%d ", width, height, samples);
  } else {
    rowLength_ = 0;
    tiffStart_ = 0;
    imageWidth_ = 0;
  }
}

}  // namespace korvanth
