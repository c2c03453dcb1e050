// The per-file features of the text transform, the flag byte that carries
// them at the start of each transformed file, the marker exchange applied
// to every coded byte, and the table of input bytes that must be escaped.
#pragma once

#include <array>
#include <cstdint>

namespace korvanth {

inline constexpr int flagDictionary = 0x200;    // words become codewords; bytes 128..255 escaped
inline constexpr int flagMarkerSwap = 0x100;    // markers exchanged with L, M, N on the wire
inline constexpr int flagLineBreaks = 0x80;     // space/line break choices go to the side stream
inline constexpr int flagNewlineSpace = 0x40;   // one space after each line feed toggled
inline constexpr int flagPunctuation = 0x20;    // punctuation split from words by markers
inline constexpr int flagPartialMatch = 0x8;    // dictionary prefixes and suffixes of longer words
inline constexpr int flagCaseMarkers = 0x4;     // capitals moved into markers
inline constexpr int kDefaultTransformFlags = 940;  // all of the above but flagNewlineSpace

// The flag byte's bits, each a copy of one flag.
struct FlagBit {
  int flag;
  std::uint8_t bit;
};
inline constexpr std::array<FlagBit, 5> kFlagByteBits{{{flagNewlineSpace, 0x40},
                                                       {flagLineBreaks, 0x20},
                                                       {flagPunctuation, 0x10},
                                                       {flagMarkerSwap, 0x08},
                                                       {flagDictionary, 0x04}}};

// Marker bytes of the transformed stream.
inline constexpr int markerEscape = 6;
inline constexpr int markerCrLf = 7;
inline constexpr int markerJoin = 8;
inline constexpr int markerNoSpace = 11;
inline constexpr int markerAllCaps = 12;
inline constexpr int markerCapital = 127;

// Exchanges 6<->76, 8<->77, 12<->78; every other value is unchanged.
constexpr int markerSwap(int x) {
  switch (x) {
    case 6: return 76;
    case 76: return 6;
    case 8: return 77;
    case 77: return 8;
    case 12: return 78;
    case 78: return 12;
    default: return x;
  }
}

// 10, 13 and 32..127.
constexpr bool isTextByte(int c) { return c == 10 || c == 13 || (c >= 32 && c <= 127); }
constexpr bool isLower(int c) { return c >= 'a' && c <= 'z'; }
constexpr bool isUpper(int c) { return c >= 'A' && c <= 'Z'; }
constexpr bool isLetter(int c) { return isLower(c) || isUpper(c); }
constexpr int toLower(int c) { return isUpper(c) ? c + ('a' - 'A') : c; }
constexpr int toUpper(int c) { return isLower(c) ? c - ('a' - 'A') : c; }

// The flags a file is coded with, and the table of bytes they make escaped.
struct ActiveFlags {
  int flags = 0;
  std::array<bool, 256> needsEscape{};

  bool has(int flag) const { return (flags & flag) != 0; }
};

// Encoder side: the coding flags and flag byte (before its marker exchange)
// for a detected value.
struct EncodingFlags {
  ActiveFlags active;
  std::uint8_t flagByte = 0;
};
EncodingFlags flagsForEncoding(int detected);

// Decoder side: the flags a flag byte (after undoing its exchange) stands for.
ActiveFlags flagsFromByte(std::uint8_t flagByte);

}  // namespace korvanth
