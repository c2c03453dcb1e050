// Watches the coded bytes for the header of an uncompressed 24-bit BMP or a
// little-endian TIFF and, once one has passed, knows where its pixel data
// ends and how long a pixel row is. Each image found is announced to the
// run's RunMessages ("BMP %dx%d "). The header fields are untrusted: every size computation
// is done with explicit 32-bit wrap-around, the way the format defines it.
// Format 2 adds the BMP's bits-per-pixel field to the test and places the
// image's end without wrapping it.
#pragma once

#include <cstdint>

#include "model/primitives/coding_state.h"

namespace korvanth {

class ImageDetector {
 public:
  // Call once per coded bit. At byte boundaries with no image in progress it
  // looks for a header that has just ended. Returns the row length in bytes
  // while the coming byte belongs to an image, else 0.
  int step(const CodingState& state) {
    // Within a byte only the image's end can change the answer.
    if (state.bitPosition != 0) {
      if (state.historyPosition < imageEnd_) return rowLength_;
      rowLength_ = 0;
      imageWidth_ = 0;
      return 0;
    }
    return stepAtByteStart(state);
  }

  std::int64_t imageEnd() const { return imageEnd_; }
  std::int32_t rowLength() const { return rowLength_; }
  std::int32_t imageWidth() const { return imageWidth_; }

 private:
  // step() at the first bit of a byte (right at any bit).
  int stepAtByteStart(const CodingState& state);
  // Returns whether a BMP header ending here was accepted.
  bool checkBmp(const CodingState& state);
  void checkTiff(const CodingState& state);
  void parseTiffDirectory(const CodingState& state);

  std::int64_t imageEnd_ = 0;    // position one past the last pixel byte
  std::int32_t rowLength_ = 0;   // bytes per pixel row, 0 outside images
  std::int32_t imageWidth_ = 0;  // width in pixels, for the messages
  std::int64_t tiffStart_ = 0;   // position just after a TIFF signature, 0 = none
};

}  // namespace korvanth
