// Follows baseline JPEG images through the coded bytes: recognises the
// markers, reads the Huffman tables and the MCU layout from the headers, and
// decodes the entropy-coded data one bit at a time in step with the coder,
// keeping a ring of one byte per coefficient for the contexts. Everything it
// reads is untrusted: any inconsistency silently ends the image.
//
// In format 2 the tracker also walks the header from the start pattern on,
// segment by segment, and ends the image as soon as the bytes are not a
// JPEG header: a false start (the pattern inside other data) then costs at
// most the first segment, never the rest of the run.
#pragma once

#include <array>
#include <cstdint>

#include "model/primitives/coding_state.h"

namespace korvanth {

class JpegTracker {
 public:
  // Format 2: the most bytes from SOI to the end of the scan header; a
  // header longer than this is not taken for one. Measured with
  // tools/jpeg_header_length.py on JPEGs from ImageMagick, cjpeg and
  // exiftool: plain and progressive ones need 250 to 620 bytes, one with a
  // 187 KB CMYK ICC profile 188 KB, and one with that profile, EXIF with a
  // 42 KB thumbnail, IPTC and 22 KB of XMP 259 KB. The bound leaves four
  // times that for larger printer profiles and XMP.
  static constexpr std::int64_t kMaxHeaderBytes = 1 << 20;

  // The coefficient ring holds this many bytes (one per coefficient).
  static constexpr std::uint32_t kCoefficientRing = 131072;
  static constexpr int kMaxBlocks = 10;    // blocks per MCU
  static constexpr int kMaxDhtMarkers = 8;  // DHT segments remembered per image

  // One Huffman code length of one table: codes minCode .. endCode - 1 have
  // their symbols from history position valuePos on.
  struct CodeRange {
    std::int32_t minCode;
    std::int32_t endCode;
    std::int32_t valuePos;
  };

  explicit JpegTracker(CodingState& state);

  // Runs once per coded bit, after the state has taken the bit. Returns true
  // when the model goes on to predict the coming bit; false when it stops
  // here (outside an image, in a skipped segment, or the image just ended).
  bool track();
  // Whether track() would return false at once without a change: a bit
  // within a byte while no image is open. The model set asks this on every
  // bit before it calls anything.
  bool idleWithinByte() const { return state_.bitPosition != 0 && jpegActive_ == 0; }

  // Ends the current image; the tracker waits for the next SOI.
  void endImage() { jpegActive_ = 0; }

  int reportedActive() const { return reportedActive_; }
  bool active() const { return jpegActive_ != 0; }
  std::int64_t dataStart() const { return dataStart_; }
  int mcuCoefficients() const { return mcuCoefficients_; }
  int mcusPerRow() const { return mcusPerRow_; }
  int mcuColumn() const { return mcuColumn_; }
  int coefIndex() const { return coefIndex_; }
  std::uint32_t huffCode() const { return huffCode_; }
  int huffBits() const { return huffBits_; }
  int blockComponent(int block) const { return blockComponent_[block]; }
  int lastDc() const { return lastDc_; }
  int dcPrediction(int component) const { return dcPrediction_[component]; }
  // The coefficient byte k places back in the ring (k = 1: the newest).
  std::uint8_t coefficientBack(std::uint32_t k) const {
    return coefBuffer_[(coefPos_ - k) & (kCoefficientRing - 1)];
  }
  std::uint32_t coefPos() const { return coefPos_; }
  int runSize1() const { return runSize1_; }
  int runSize2() const { return runSize2_; }
  int runSize3() const { return runSize3_; }
  int sizeSum() const { return sizeSum_; }
  int sizeSum3() const { return sizeSum3_; }

 private:
  void startImage();
  void walkHeader();
  void endHeaderWalk() {
    jpegActive_ = 0;
    headerStep_ = HeaderStep::Off;
  }
  bool readMarkers();
  bool buildTables();
  bool readHuffmanSegments();
  bool buildLayout();
  void resetDecoder();
  void takeBit();
  void finishCoefficient();
  bool finishDc();
  bool finishEndOfBlock();
  bool finishAc();
  void putCoefficient(int value) {
    coefBuffer_[coefPos_ & (kCoefficientRing - 1)] = static_cast<std::uint8_t>(value);
    ++coefPos_;
  }
  CodeRange& codeRange(int tableClass, int number, int length) {
    return huffTable_[tableClass * 64 + number * 16 + length - 1];
  }
  std::uint8_t at(std::int64_t position) const { return state_.at(position); }

  CodingState& state_;
  std::int32_t* dhtPositions_;
  CodeRange* huffTable_;
  std::int32_t* blockComponent_;
  std::int32_t* dcPrediction_;
  std::uint8_t* coefBuffer_;
  std::array<std::int32_t, kMaxBlocks> dcTableOf_{};
  std::array<std::int32_t, kMaxBlocks> acTableOf_{};

  int jpegActive_ = 0;
  int reportedActive_ = 0;
  int skipLeft_ = 0;
  int dhtCount_ = 0;
  std::int64_t sofPosition_ = 0;
  std::int64_t sosPosition_ = 0;
  std::int64_t dataStart_ = 0;

  // The format-2 header walk: which byte of the header comes next.
  enum class HeaderStep : std::uint8_t {
    Off,         // no walk: format 1, no image, or scan data reached
    Segment,     // inside a segment; its end is segmentEnd_
    Marker,      // after a 0xFF: a fill 0xFF or the marker code
    LengthHigh,  // the segment length, high byte
    LengthLow,   // low byte
    Identifier,  // the first byte of an APPn segment's content
    Scan,        // after the scan header, until the scan data starts
  };
  bool checkHeader_;
  HeaderStep headerStep_ = HeaderStep::Off;
  int headerMarker_ = 0;
  int lengthHigh_ = 0;
  bool frameSeen_ = false;
  std::int64_t headerStart_ = 0;  // position of the SOI
  std::int64_t segmentEnd_ = 0;   // position of the 0xFF of the next marker
  int mcuCoefficients_ = 0;
  int mcusPerRow_ = 0;
  int mcuColumn_ = 0;
  int coefIndex_ = 0;
  std::uint32_t huffCode_ = 0;
  int huffBits_ = 0;
  int codeLength_ = 0;
  int runSize_ = -1;
  int lastDc_ = 0;
  std::uint32_t coefPos_ = 0;
  int runSize1_ = 0;
  int runSize2_ = 0;
  int runSize3_ = 0;
  int sizeSum_ = 0;
  int sizeSum1_ = 0;
  int sizeSum2_ = 0;
  int sizeSum3_ = 0;
};

}  // namespace korvanth
