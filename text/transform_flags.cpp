/*
 * Both coding directions derive their flags through one shared helper, so the escape table the
 * encoder uses is the same one a decoder rebuilds from the flag byte alone.
 */
#include "text/transform_flags.h"

namespace korvanth {
namespace {

ActiveFlags activate(int flags) {
  if ((flags & flagMarkerSwap) == 0) flags &= ~flagCaseMarkers;
  ActiveFlags active;
  active.flags = flags;
  for (int b : {markerEscape, markerCrLf, markerNoSpace, markerAllCaps, markerCapital}) active.needsEscape[b] = true;
  if (active.has(flagPunctuation)) active.needsEscape[markerJoin] = true;
  if (active.has(flagDictionary))
    for (int b = 128; b < 256; ++b) active.needsEscape[b] = true;
  return active;
}

}  // namespace

EncodingFlags flagsForEncoding(int detected) {
  EncodingFlags result;
  result.active = activate(detected);
  for (const FlagBit& f : kFlagByteBits)
    if (result.active.has(f.flag)) result.flagByte |= f.bit;
  return result;
}

ActiveFlags flagsFromByte(std::uint8_t flagByte) {
  // Partial match and case markers have no bit of their own, so they start from the defaults;
  // activate() drops case markers without the swap.
  int flags = kDefaultTransformFlags;
  for (const FlagBit& f : kFlagByteBits) {
    if (flagByte & f.bit) flags |= f.flag;
    else flags &= ~f.flag;
  }
  return activate(flags);
}

}  // namespace korvanth
