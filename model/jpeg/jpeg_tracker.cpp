#include "model/jpeg/jpeg_tracker.h"

#include <algorithm>
#include <cstdio>

namespace korvanth {

namespace {

constexpr int kMarker = 0xFF;      // every marker starts with this byte
constexpr int kSoi = 0xD8;         // start of image
constexpr int kSof0 = 0xC0;        // baseline frame header
constexpr int kDht = 0xC4;         // Huffman table segment
constexpr int kSos = 0xDA;         // start of scan
constexpr int kCom = 0xFE;         // comment segment
constexpr int kAppFamily = 0xE0;   // APP0..APP15, high nibble E
constexpr int kRstFamily = 0xD0;   // RST0..RST7, with kRstMask
constexpr int kRstMask = 0xF8;

// A segment length counts its own two bytes but not the two marker bytes,
// and the skip begins before the byte after the length.
constexpr int kSkipExtra = 2;
// Longest stretch from a DHT table's first byte to its segment's end that
// is still read; anything longer is taken for damage.
constexpr int kMaxDhtSpan = 2100;
constexpr int kMaxTablesPerSegment = 9;
constexpr int kCodeLengths = 16;
constexpr int kMaxComponents = 4;
constexpr int kMaxTableNumber = 3;
constexpr int kMaxSampling = 10;      // largest horizontal sampling factor accepted
constexpr int kMaxDcSize = 11;
constexpr int kMaxAcSize = 10;
constexpr int kMaxCoefIndex = 640;    // 64 coefficients x kMaxBlocks
constexpr int kDcBias = 1023;         // DC values -1023..1024 map to bytes 0..255 after >> 3

bool isRestart(int b) { return (b & kRstMask) == kRstFamily; }
bool isApp(int b) { return (b & 0xF0) == kAppFamily; }

// A marker that may stand in a header after SOI: C0..FE without RSTn, SOI
// and EOI.
bool isHeaderMarker(int b) { return b >= 0xC0 && b <= 0xFE && !(b >= 0xD0 && b <= 0xD9); }
// SOF0..SOF15, which are C0..CF without DHT (C4), JPG (C8) and DAC (CC).
bool isFrameMarker(int b) { return b >= 0xC0 && b <= 0xCF && b != 0xC4 && b != 0xC8 && b != 0xCC; }
// An APPn segment begins with the name of what it holds ("JFIF", "Exif",
// "ICC_PROFILE", "http://ns.adobe.com/...", "Photoshop 3.0", "Adobe",
// "[picture info]", ...): a visible ASCII character.
bool isIdentifierStart(int b) { return b > ' ' && b < 0x7F; }
constexpr int kMinSegmentLength = 2;  // the length counts its own two bytes

}  // namespace

JpegTracker::JpegTracker(CodingState& state)
    : state_(state),
      dhtPositions_(state.memory.allocate<std::int32_t>(kMaxDhtMarkers)),
      huffTable_(state.memory.allocate<CodeRange>(128)),
      blockComponent_(state.memory.allocate<std::int32_t>(kMaxBlocks)),
      dcPrediction_(state.memory.allocate<std::int32_t>(kMaxComponents)),
      coefBuffer_(state.memory.allocate<std::uint8_t>(kCoefficientRing)),
      checkHeader_(state.rules.checkJpegHeader) {
  static_assert(sizeof(CodeRange) == 3 * sizeof(std::int32_t));
}

bool JpegTracker::track() {
  const CodingState& s = state_;
  if (s.bitPosition == 0) {
    if (headerStep_ != HeaderStep::Off) walkHeader();
    reportedActive_ = jpegActive_;
  } else if (jpegActive_ == 0) {
    return false;
  }
  if (s.bitPosition == 0 && skipLeft_ > 0) --skipLeft_;
  if (skipLeft_ > 0) return false;
  if (s.bitPosition == 0 && !readMarkers()) return false;
  if (dataStart_ != 0 && s.historyPosition == dataStart_ && s.bitPosition == 1 && !buildTables()) return false;
  if (mcuCoefficients_ != 0) {
    takeBit();
    if (jpegActive_ == 0) return false;
  }
  return true;
}

void JpegTracker::startImage() {
  jpegActive_ = 1;
  mcuCoefficients_ = 0;
  dataStart_ = 0;
  dhtCount_ = 0;
  sofPosition_ = 0;
  sosPosition_ = 0;
  skipLeft_ = 0;
  coefPos_ = 0;
  coefIndex_ = 0;
  codeLength_ = 0;
  huffBits_ = 0;
  huffCode_ = 0;
  runSize_ = -1;
  std::fill(huffTable_, huffTable_ + 128, CodeRange{0, 0, 0});
  std::fill(dcPrediction_, dcPrediction_ + kMaxComponents, 0);
}

// Format 2, at a byte boundary while the header is walked: takes the byte
// just completed. Ends the image when it cannot belong to a JPEG header.
void JpegTracker::walkHeader() {
  const CodingState& s = state_;
  if (jpegActive_ == 0 || dataStart_ != 0) {
    headerStep_ = HeaderStep::Off;
    return;
  }
  const std::int64_t q = s.historyPosition - 1;  // where the byte stands
  if (q - headerStart_ >= kMaxHeaderBytes) {
    endHeaderWalk();
    return;
  }
  const int c = s.back(1);
  switch (headerStep_) {
    case HeaderStep::Segment:
      if (q < segmentEnd_) return;
      if (c != kMarker) {
        endHeaderWalk();
        return;
      }
      headerStep_ = HeaderStep::Marker;
      return;
    case HeaderStep::Marker:
      if (c == kMarker) return;
      if (!isHeaderMarker(c)) {
        endHeaderWalk();
        return;
      }
      headerMarker_ = c;
      frameSeen_ = frameSeen_ || isFrameMarker(c);
      headerStep_ = HeaderStep::LengthHigh;
      return;
    case HeaderStep::LengthHigh:
      lengthHigh_ = c;
      headerStep_ = HeaderStep::LengthLow;
      return;
    case HeaderStep::LengthLow: {
      const int length = 256 * lengthHigh_ + c;
      segmentEnd_ = q - 1 + length;
      if (length < kMinSegmentLength || segmentEnd_ - headerStart_ >= kMaxHeaderBytes ||
          (headerMarker_ == kSos && !frameSeen_)) {
        endHeaderWalk();
        return;
      }
      headerStep_ = headerMarker_ == kSos      ? HeaderStep::Scan
                    : isApp(headerMarker_) && length > kMinSegmentLength ? HeaderStep::Identifier
                                                                         : HeaderStep::Segment;
      return;
    }
    case HeaderStep::Identifier:
      if (!isIdentifierStart(c)) {
        endHeaderWalk();
        return;
      }
      headerStep_ = HeaderStep::Segment;
      return;
    case HeaderStep::Scan:
    case HeaderStep::Off:
      return;
  }
}

void JpegTracker::resetDecoder() {
  coefIndex_ = 0;
  codeLength_ = 0;
  huffBits_ = 0;
  huffCode_ = 0;
  runSize_ = -1;
}

// At a byte boundary: the markers that start and end an image, the segments
// to pass over, and the positions of the headers read later.
bool JpegTracker::readMarkers() {
  const CodingState& s = state_;
  const int b1 = s.back(1), b2 = s.back(2), b3 = s.back(3), b4 = s.back(4), b5 = s.back(5);
  const std::int64_t p = s.historyPosition;

  if (jpegActive_ == 0 && b4 == kMarker && b3 == kSoi && b2 == kMarker && isApp(b1)) {
    startImage();
    if (checkHeader_) {
      headerStart_ = p - 4;
      headerMarker_ = b1;
      frameSeen_ = false;
      headerStep_ = HeaderStep::LengthHigh;
    }
  }
  // Inside the scan any marker but RSTn (EOI, or a second DHT or SOS) ends the image.
  if (jpegActive_ != 0 && dataStart_ != 0 && b2 == kMarker && b1 != 0 && !isRestart(b1)) jpegActive_ = 0;
  if (jpegActive_ == 0) return false;

  if (dataStart_ == 0 && skipLeft_ == 0 && b4 == kMarker && (isApp(b3) || b3 == kCom)) {
    skipLeft_ = 256 * b2 + b1 + kSkipExtra;
  }
  if (b5 == kMarker && b4 == kSos) {
    const int length = 256 * b3 + b2;
    const int components = b1;
    if (length == 2 * components + 6 && components >= 1 && components <= kMaxComponents) {
      dataStart_ = p - 3 + length;
      sosPosition_ = p - 5;
    }
  }
  // Kept modulo 2^32, like every position in the tables.
  if (b4 == kMarker && b3 == kDht && dhtCount_ < kMaxDhtMarkers) {
    dhtPositions_[dhtCount_++] = static_cast<std::int32_t>(p - 4);
  }
  if (b4 == kMarker && b3 == kSof0) sofPosition_ = p - 4;
  if (b2 == kMarker && isRestart(b1)) {
    resetDecoder();
    std::fill(dcPrediction_, dcPrediction_ + kMaxComponents, 0);
  }
  return true;
}

// At the first bit of the scan data: the Huffman tables, then the MCU
// layout. Returns false when the image ends or has no baseline layout.
bool JpegTracker::buildTables() {
  if (!readHuffmanSegments()) {
    jpegActive_ = 0;
    return false;
  }
  resetDecoder();
  if (sofPosition_ == 0) return false;  // not baseline: predict without a layout
  if (!buildLayout()) {
    jpegActive_ = 0;
    return false;
  }
  return true;
}

// Reads every remembered DHT segment; false when one is not exactly consumed.
bool JpegTracker::readHuffmanSegments() {
  if (dhtCount_ == 0) return false;
  const std::int64_t p = state_.historyPosition;
  for (int k = 0; k < dhtCount_; ++k) {
    // The segment is less than 2^32 bytes back.
    const std::int64_t start =
        p - static_cast<std::uint32_t>(static_cast<std::uint32_t>(p) - static_cast<std::uint32_t>(dhtPositions_[k]));
    std::int64_t q = start + 4;
    const std::int64_t end = start + 2 + 256 * at(start + 2) + at(start + 3);
    for (int tables = 0; q < end && end < p && end < q + kMaxDhtSpan && tables < kMaxTablesPerSegment; ++tables) {
      const int classAndNumber = at(q);
      const int tableClass = classAndNumber >> 4;
      const int number = classAndNumber & 15;
      if (tableClass > 1 || number > kMaxTableNumber) break;
      std::int32_t code = 0;
      std::int64_t valuePos = q + 1 + kCodeLengths;
      for (int length = 1; length <= kCodeLengths; ++length) {
        const int count = at(q + length);
        codeRange(tableClass, number, length) = CodeRange{code, code + count, static_cast<std::int32_t>(valuePos)};
        valuePos += count;
        code = (code + count) * 2;
      }
      q = valuePos;
    }
    if (q != end) return false;
  }
  return true;
}

// The blocks of one MCU from the scan's components and the frame's sampling
// factors; prints the image size. False when the headers do not fit.
bool JpegTracker::buildLayout() {
  const std::int64_t sof = sofPosition_;
  const std::int64_t sos = sosPosition_;
  const int scanComponents = at(sos + 4);
  const int frameComponents = at(sof + 9);
  if (scanComponents > kMaxComponents || frameComponents > kMaxComponents || scanComponents == 0) return false;

  int blocks = 0;
  int maxHorizontal = 0;
  for (int i = 0; i < scanComponents; ++i) {
    for (int j = 0; j < frameComponents; ++j) {
      if (at(sos + 5 + 2 * i) != at(sof + 10 + 3 * j)) continue;
      const int sampling = at(sof + 11 + 3 * j);
      maxHorizontal = std::max(maxHorizontal, sampling >> 4);
      const int n = (sampling & 15) * (sampling >> 4);
      if (n == 0 || blocks + n > kMaxBlocks) return false;
      const int tables = at(sos + 6 + 2 * i);
      for (int k = 0; k < n; ++k) {
        dcTableOf_[blocks] = tables >> 4;
        acTableOf_[blocks] = tables & 15;
        if (dcTableOf_[blocks] > kMaxTableNumber || acTableOf_[blocks] > kMaxTableNumber) return false;
        blockComponent_[blocks] = i;
        ++blocks;
      }
    }
  }
  if (maxHorizontal == 0 || maxHorizontal > kMaxSampling) return false;

  const int width = 256 * at(sof + 7) + at(sof + 8);
  const int height = 256 * at(sof + 5) + at(sof + 6);
  sendMessage(state_.messages, "JPEG %dx%d ", width, height);
  mcusPerRow_ = (width - 1) / (8 * maxHorizontal) + 1;
  if (mcusPerRow_ < 1) return false;
  mcuCoefficients_ = 64 * blocks;
  mcuColumn_ = 0;
  return true;
}

// Takes the bit just coded into the Huffman decoder.
void JpegTracker::takeBit() {
  const CodingState& s = state_;
  // The byte before the one this bit belongs to: after 0xFF the bit is part
  // of a stuffed zero or of a marker, not of the data.
  const int before = s.bitPosition == 0 ? s.back(2) : s.back(1);
  if (before == kMarker) return;

  if (huffBits_ > 32) {
    jpegActive_ = 0;
    return;
  }
  huffCode_ = 2 * huffCode_ + static_cast<std::uint32_t>(s.lastBit);
  ++huffBits_;

  if (runSize_ < 0) {
    if (huffBits_ > kCodeLengths) {
      jpegActive_ = 0;
      return;
    }
    const int ac = (coefIndex_ & 63) != 0 ? 1 : 0;
    const int block = coefIndex_ >> 6;
    if (block < 0 || block >= kMaxBlocks) {
      jpegActive_ = 0;
      return;
    }
    const int table = ac ? acTableOf_[block] : dcTableOf_[block];
    if (table > kMaxTableNumber) {
      jpegActive_ = 0;
      return;
    }
    const CodeRange& range = codeRange(ac, table, huffBits_);
    // valuePos is kept modulo 2^32: the symbols must be behind the position.
    const auto ahead = static_cast<std::int32_t>(static_cast<std::uint32_t>(range.valuePos) -
                                                 static_cast<std::uint32_t>(s.historyPosition));
    if (range.endCode < range.minCode || ahead >= 0) {
      jpegActive_ = 0;
      return;
    }
    const auto code = static_cast<std::int32_t>(huffCode_);
    if (code < range.endCode) {
      if (code < range.minCode) {
        jpegActive_ = 0;
        return;
      }
      runSize_ = at(static_cast<std::int64_t>(range.valuePos) + code - range.minCode);
      codeLength_ = huffBits_;
    }
  }
  if (runSize_ >= 0 && codeLength_ + (runSize_ & 15) == huffBits_) finishCoefficient();
}

// The code and its extra bits are complete: record the coefficient.
void JpegTracker::finishCoefficient() {
  runSize3_ = runSize2_;
  runSize2_ = runSize1_;
  runSize1_ = runSize_;
  bool fits;
  if ((coefIndex_ & 63) == 0) {
    fits = finishDc();
  } else if (runSize_ == 0) {
    fits = finishEndOfBlock();
  } else {
    fits = finishAc();
  }
  if (!fits || coefIndex_ < 0 || coefIndex_ > mcuCoefficients_) {
    jpegActive_ = 0;
    return;
  }
  if (coefIndex_ == mcuCoefficients_) {
    coefIndex_ = 0;
    if (++mcuColumn_ == mcusPerRow_) mcuColumn_ = 0;
  }
  huffBits_ = 0;
  codeLength_ = 0;
  huffCode_ = 0;
  runSize_ = -1;
}

bool JpegTracker::finishDc() {
  if (runSize_ > kMaxDcSize) return false;
  ++coefIndex_;
  const int size = runSize_;
  int value = static_cast<int>(huffCode_ & ((1u << size) - 1));
  if (size > 0 && value < (1 << (size - 1))) value = value - (1 << size) + 1;
  const int block = coefIndex_ >> 6;
  if (block >= kMaxBlocks) return false;
  const int component = blockComponent_[block];
  if (component < 0 || component >= kMaxComponents) return false;
  // Damaged data can add up DC differences without bound: wrap, never overflow.
  lastDc_ = static_cast<std::int32_t>(static_cast<std::uint32_t>(value) +
                                      static_cast<std::uint32_t>(dcPrediction_[component]));
  dcPrediction_[component] = lastDc_;
  if ((coefPos_ & 63) != 0) return false;
  putCoefficient(static_cast<std::int32_t>(static_cast<std::uint32_t>(lastDc_) + kDcBias) >> 3);
  sizeSum3_ = sizeSum2_;
  sizeSum2_ = sizeSum1_;
  sizeSum1_ = sizeSum_;
  sizeSum_ = runSize_;
  return true;
}

bool JpegTracker::finishEndOfBlock() {
  coefIndex_ = (coefIndex_ + 63) & ~63;
  if (coefIndex_ > mcuCoefficients_ || coefIndex_ > kMaxCoefIndex) return false;
  while ((coefPos_ & 63) != 0) putCoefficient(0);
  return true;
}

bool JpegTracker::finishAc() {
  const int size = runSize_ & 15;
  const int run = runSize_ >> 4;
  if (size > kMaxAcSize) return false;
  if (((coefIndex_ + run) >> 6) != (coefIndex_ >> 6)) return false;  // the run would leave the block
  coefIndex_ += run + 1;
  for (int k = run; k >= 1; --k) putCoefficient(16 * k + size);
  // Bits 2 and 3 set; bits 0 and 1 the leading extra bits of the coefficient.
  putCoefficient(16 * size + static_cast<int>(((4 * huffCode_) >> size) & 3) + 12);
  sizeSum_ += size;
  return true;
}

}  // namespace korvanth
