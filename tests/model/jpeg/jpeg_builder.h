// Crafts small JPEG streams for the tracker tests: header segments, and
// entropy-coded blocks written with two simple Huffman tables whose codes are
// the symbol's index at a fixed length (DC: sizes 0..11 in 4 bits; AC: EOB,
// ZRL and every run/size up to size 10 in 8 bits). Byte stuffing and the
// 1-bit padding before markers are done as an encoder does them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace korvanth::testing {

using Bytes = std::vector<std::uint8_t>;

struct FrameComponent {
  int id;
  int sampling;  // horizontal factor in the high nibble, vertical in the low
};

struct ScanComponent {
  int id;
  int tables;  // DC table number in the high nibble, AC in the low
};

struct AcCoefficient {
  int run;  // zeros before it
  int value;
};

class JpegBuilder {
 public:
  JpegBuilder& raw(const Bytes& bytes) {
    flushBits();
    for (const auto b : bytes) out_.push_back(b);
    return *this;
  }
  JpegBuilder& marker(int code) { return raw({0xFF, static_cast<std::uint8_t>(code)}); }
  // Marker, two length bytes (counting themselves), payload.
  JpegBuilder& segment(int code, const Bytes& payload) {
    const std::size_t length = payload.size() + 2;
    marker(code);
    raw({static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 255)});
    return raw(payload);
  }
  JpegBuilder& soi() { return marker(0xD8); }
  JpegBuilder& app0() { return segment(0xE0, {'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 0, 0}); }
  JpegBuilder& dqt() {
    Bytes payload(65, 1);
    payload[0] = 0;
    return segment(0xDB, payload);
  }
  JpegBuilder& frame(int code, int width, int height, const std::vector<FrameComponent>& components) {
    Bytes payload = {8, static_cast<std::uint8_t>(height >> 8), static_cast<std::uint8_t>(height & 255),
                     static_cast<std::uint8_t>(width >> 8), static_cast<std::uint8_t>(width & 255),
                     static_cast<std::uint8_t>(components.size())};
    for (const auto& c : components) {
      append(payload, {c.id, c.sampling, 0});
    }
    return segment(code, payload);
  }
  JpegBuilder& sof0(int width, int height, const std::vector<FrameComponent>& components) {
    return frame(0xC0, width, height, components);
  }
  // One DHT segment with DC table 0 and AC table 0 of the fixed codes.
  JpegBuilder& dht() { return segment(0xC4, tablePayload()); }
  static Bytes tablePayload() {
    Bytes payload = {0x00};
    for (int length = 1; length <= 16; ++length) payload.push_back(length == kDcLength ? kDcSymbols : 0);
    for (int s = 0; s < kDcSymbols; ++s) payload.push_back(static_cast<std::uint8_t>(s));
    payload.push_back(0x10);
    const auto ac = acSymbols();
    for (int length = 1; length <= 16; ++length) {
      payload.push_back(length == kAcLength ? static_cast<std::uint8_t>(ac.size()) : 0);
    }
    payload.insert(payload.end(), ac.begin(), ac.end());
    return payload;
  }
  JpegBuilder& sos(const std::vector<ScanComponent>& components) {
    Bytes payload = {static_cast<std::uint8_t>(components.size())};
    for (const auto& c : components) {
      append(payload, {c.id, c.tables});
    }
    append(payload, {0, 63, 0});
    return segment(0xDA, payload);
  }
  // A block of the scan: its DC difference, then AC coefficients; EOB is
  // written unless the last coefficient is number 63.
  JpegBuilder& block(int dcDifference, const std::vector<AcCoefficient>& ac = {}) {
    const int dcSize = sizeOf(dcDifference);
    putBits(dcSize, kDcLength);
    putBits(extraBits(dcDifference), dcSize);
    int position = 1;
    for (const auto& c : ac) {
      const int size = sizeOf(c.value);
      putBits(acCode((c.run << 4) | size), kAcLength);
      putBits(extraBits(c.value), size);
      position += c.run + 1;
    }
    if (position < 64) putBits(acCode(0x00), kAcLength);
    return *this;
  }
  JpegBuilder& restart(int n) { return marker(0xD0 + n); }
  JpegBuilder& eoi() { return marker(0xD9); }

  Bytes bytes() {
    flushBits();
    return out_;
  }

 private:
  static constexpr int kDcLength = 4;
  static constexpr int kDcSymbols = 12;
  static constexpr int kAcLength = 8;

  static void append(Bytes& bytes, std::initializer_list<int> values) {
    for (const int v : values) bytes.push_back(static_cast<std::uint8_t>(v));
  }
  static Bytes acSymbols() {
    Bytes symbols = {0x00, 0xF0};
    for (int run = 0; run < 16; ++run) {
      for (int size = 1; size <= 10; ++size) symbols.push_back(static_cast<std::uint8_t>((run << 4) | size));
    }
    return symbols;
  }
  static int acCode(int runSize) {
    const auto symbols = acSymbols();
    for (std::size_t i = 0; i < symbols.size(); ++i) {
      if (symbols[i] == runSize) return static_cast<int>(i);
    }
    return -1;
  }
  static int sizeOf(int v) {
    int size = 0;
    for (int magnitude = v < 0 ? -v : v; magnitude != 0; magnitude >>= 1) ++size;
    return size;
  }
  static int extraBits(int v) { return v >= 0 ? v : v + (1 << sizeOf(v)) - 1; }

  void putBits(int value, int count) {
    for (int i = count - 1; i >= 0; --i) {
      pending_ = 2 * pending_ + ((value >> i) & 1);
      if (++pendingBits_ == 8) emitPending();
    }
  }
  void emitPending() {
    out_.push_back(static_cast<std::uint8_t>(pending_));
    if (pending_ == 0xFF) out_.push_back(0x00);
    pending_ = 0;
    pendingBits_ = 0;
  }
  // Pads the entropy-coded bits with ones to a byte boundary.
  void flushBits() {
    if (pendingBits_ == 0) return;
    putBits(0xFF, 8 - pendingBits_);
  }

  Bytes out_;
  int pending_ = 0;
  int pendingBits_ = 0;
};

}  // namespace korvanth::testing
