/*
 * Defines the bit-history state machine as constant tables, plus the random generator for its
 * chance-gated moves. Each state pairs a count of zeros with a count of ones and names its
 * successor for either bit. A threshold per state and bit limits the moves that lengthen the
 * longest runs, so a small state number can stand for large counts. kStateMoves joins successor,
 * threshold and draw count in one entry, built from the tables above it. The generator keeps two
 * consecutive rounds of words in one buffer, and advanceRound slides that window on by one round.
 */
#include "model/primitives/history_state.h"

#include <algorithm>

namespace korvanth {

// Rows: zeroCount, oneCount, nextOnZero, nextOnOne.
const std::array<HistoryState, 256> kHistoryStates = {{
    {0, 0, 2, 1},
    {0, 10, 4, 3},
    {10, 0, 5, 4},
    {0, 15, 4, 6},
    {3, 3, 17, 16},
    {15, 0, 9, 4},
    {0, 19, 16, 10},
    {4, 5, 13, 16},
    {5, 4, 17, 12},
    {19, 0, 19, 17},
    {0, 23, 22, 20},
    {1, 2, 17, 21},
    {4, 4, 13, 7},
    {4, 4, 8, 12},
    {4, 4, 13, 16},
    {4, 4, 17, 12},
    {3, 5, 15, 21},
    {5, 3, 24, 14},
    {2, 1, 24, 16},
    {23, 0, 25, 23},
    {0, 26, 28, 26},
    {1, 4, 16, 27},
    {2, 3, 18, 21},
    {3, 2, 24, 11},
    {4, 1, 31, 17},
    {26, 0, 32, 30},
    {0, 29, 35, 33},
    {1, 5, 16, 34},
    {1, 4, 23, 27},
    {2, 2, 24, 21},
    {4, 1, 31, 22},
    {5, 1, 39, 17},
    {29, 0, 40, 38},
    {0, 32, 43, 41},
    {1, 6, 22, 42},
    {1, 2, 23, 34},
    {1, 1, 30, 27},
    {1, 1, 31, 28},
    {2, 1, 39, 22},
    {6, 1, 48, 23},
    {32, 0, 49, 47},
    {0, 35, 52, 50},
    {1, 7, 22, 51},
    {1, 3, 29, 42},
    {1, 1, 30, 34},
    {1, 1, 38, 35},
    {1, 1, 39, 28},
    {3, 1, 48, 29},
    {7, 1, 58, 23},
    {35, 0, 59, 57},
    {0, 38, 62, 60},
    {1, 8, 28, 61},
    {1, 3, 29, 51},
    {1, 2, 37, 42},
    {1, 1, 38, 43},
    {1, 1, 47, 35},
    {2, 1, 48, 36},
    {3, 1, 58, 29},
    {8, 1, 66, 30},
    {38, 0, 67, 65},
    {0, 41, 70, 68},
    {1, 9, 28, 69},
    {1, 4, 36, 61},
    {1, 2, 37, 51},
    {2, 1, 58, 36},
    {4, 1, 66, 37},
    {9, 1, 74, 30},
    {41, 0, 75, 73},
    {0, 44, 78, 76},
    {1, 10, 35, 77},
    {1, 4, 36, 69},
    {1, 2, 45, 61},
    {2, 1, 66, 45},
    {4, 1, 74, 37},
    {10, 1, 82, 38},
    {44, 0, 83, 81},
    {0, 47, 86, 84},
    {1, 11, 35, 85},
    {1, 5, 44, 77},
    {1, 3, 45, 69},
    {3, 1, 74, 45},
    {5, 1, 82, 46},
    {11, 1, 90, 38},
    {47, 0, 91, 89},
    {0, 50, 94, 92},
    {1, 12, 43, 93},
    {1, 5, 44, 85},
    {1, 3, 54, 77},
    {3, 1, 82, 55},
    {5, 1, 90, 46},
    {12, 1, 96, 47},
    {50, 0, 97, 95},
    {0, 52, 100, 98},
    {1, 13, 43, 99},
    {1, 6, 53, 93},
    {6, 1, 96, 56},
    {13, 1, 102, 47},
    {52, 0, 103, 101},
    {0, 54, 106, 104},
    {1, 14, 52, 105},
    {1, 6, 53, 99},
    {6, 1, 102, 56},
    {14, 1, 108, 57},
    {54, 0, 109, 107},
    {0, 56, 112, 110},
    {1, 15, 52, 111},
    {1, 7, 63, 105},
    {7, 1, 108, 64},
    {15, 1, 114, 57},
    {56, 0, 115, 113},
    {0, 58, 112, 116},
    {1, 16, 62, 117},
    {1, 7, 63, 111},
    {7, 1, 114, 64},
    {16, 1, 118, 65},
    {58, 0, 119, 113},
    {0, 60, 122, 120},
    {1, 17, 62, 121},
    {17, 1, 124, 65},
    {60, 0, 125, 123},
    {0, 61, 128, 126},
    {1, 18, 70, 127},
    {1, 8, 71, 121},
    {8, 1, 124, 72},
    {18, 1, 130, 73},
    {61, 0, 131, 129},
    {0, 62, 134, 132},
    {1, 19, 70, 133},
    {1, 9, 79, 127},
    {9, 1, 130, 80},
    {19, 1, 136, 73},
    {62, 0, 137, 135},
    {0, 63, 140, 138},
    {1, 20, 78, 139},
    {1, 9, 79, 133},
    {9, 1, 136, 80},
    {20, 1, 142, 81},
    {63, 0, 143, 141},
    {0, 64, 146, 144},
    {1, 21, 78, 145},
    {1, 10, 87, 139},
    {10, 1, 142, 88},
    {21, 1, 148, 81},
    {64, 0, 149, 147},
    {0, 65, 146, 150},
    {1, 22, 86, 151},
    {1, 10, 87, 145},
    {10, 1, 148, 88},
    {22, 1, 152, 89},
    {65, 0, 153, 147},
    {0, 66, 77, 154},
    {1, 23, 86, 155},
    {23, 1, 156, 89},
    {66, 0, 157, 82},
    {0, 67, 77, 158},
    {1, 24, 86, 159},
    {24, 1, 160, 89},
    {67, 0, 161, 82},
    {0, 68, 77, 162},
    {1, 25, 86, 163},
    {25, 1, 164, 89},
    {68, 0, 165, 82},
    {0, 69, 77, 166},
    {1, 26, 86, 167},
    {26, 1, 168, 89},
    {69, 0, 169, 82},
    {0, 70, 77, 170},
    {1, 27, 86, 171},
    {27, 1, 172, 89},
    {70, 0, 173, 82},
    {0, 71, 77, 174},
    {1, 28, 86, 175},
    {28, 1, 176, 89},
    {71, 0, 177, 82},
    {0, 72, 77, 178},
    {1, 29, 86, 179},
    {29, 1, 180, 89},
    {72, 0, 181, 82},
    {0, 73, 77, 182},
    {1, 30, 86, 183},
    {30, 1, 184, 89},
    {73, 0, 185, 82},
    {0, 74, 77, 186},
    {1, 31, 86, 187},
    {31, 1, 188, 89},
    {74, 0, 189, 82},
    {0, 75, 77, 190},
    {1, 32, 86, 191},
    {32, 1, 192, 89},
    {75, 0, 193, 82},
    {0, 76, 77, 194},
    {1, 33, 86, 195},
    {33, 1, 196, 89},
    {76, 0, 197, 82},
    {0, 77, 77, 198},
    {1, 34, 86, 199},
    {34, 1, 200, 89},
    {77, 0, 201, 82},
    {0, 78, 85, 202},
    {1, 35, 86, 203},
    {35, 1, 204, 89},
    {78, 0, 205, 90},
    {0, 79, 85, 206},
    {1, 36, 94, 207},
    {36, 1, 208, 95},
    {79, 0, 209, 90},
    {0, 80, 85, 210},
    {1, 37, 94, 211},
    {37, 1, 212, 95},
    {80, 0, 213, 90},
    {0, 81, 85, 214},
    {1, 38, 94, 215},
    {38, 1, 216, 95},
    {81, 0, 217, 90},
    {0, 82, 85, 220},
    {1, 39, 94, 218},
    {39, 1, 219, 95},
    {82, 0, 221, 90},
    {1, 40, 94, 222},
    {40, 1, 223, 95},
    {0, 88, 85, 224},
    {88, 0, 225, 90},
    {1, 44, 94, 226},
    {44, 1, 227, 95},
    {0, 96, 85, 228},
    {96, 0, 229, 90},
    {1, 48, 94, 230},
    {48, 1, 231, 95},
    {0, 112, 93, 232},
    {112, 0, 233, 96},
    {1, 56, 100, 234},
    {56, 1, 235, 101},
    {0, 128, 99, 236},
    {128, 0, 237, 102},
    {1, 64, 106, 238},
    {64, 1, 239, 107},
    {0, 192, 105, 240},
    {192, 0, 241, 108},
    {1, 96, 112, 242},
    {96, 1, 243, 113},
    {0, 256, 117, 244},
    {256, 0, 245, 118},
    {1, 128, 122, 246},
    {128, 1, 247, 123},
    {0, 320, 121, 248},
    {320, 0, 249, 124},
    {1, 160, 128, 250},
    {160, 1, 251, 129},
    {0, 384, 127, 252},
    {384, 0, 253, 130},
    {1, 192, 134, 254},
    {192, 1, 255, 135},
    {0, 512, 133, 252},
    {512, 0, 253, 136},
    {1, 256, 140, 254},
    {256, 1, 255, 141},
}};

namespace {

// The digit at index s is the class of state s, so this string follows the row order of
// kHistoryStates: moving or inserting a row there means changing the same position here.
constexpr char kLastBitClassDigits[] =
    "0212012211222121001122001122000112200001122010201122111222112211221122112211201122012011220120120120120120120122121120012012012012012012012212112212112211221122112211221122112211221122112211221122112211221122112211221121212121212121212121212121212121212121";

constexpr std::array<std::uint8_t, 256> buildLastBitClass() {
  std::array<std::uint8_t, 256> classes{};
  // Subtracting '0' turns the digit character into its value, so '2' is stored as 2.
  for (int s = 0; s < 256; ++s) classes[s] = static_cast<std::uint8_t>(kLastBitClassDigits[s] - '0');
  return classes;
}

// Chance 1/64, 1/128 and 1/512 of lengthening a run in the deepest states.
constexpr std::uint32_t kGate64 = 0x03FFFFFF;
// 0x01FFFFFF + 1 is 2^25, so 2^25 of the 2^32 possible words are at or below this limit, which is
// 1 in 128.
constexpr std::uint32_t kGate128 = 0x01FFFFFF;
constexpr std::uint32_t kGate512 = 0x007FFFFF;
// The largest 32-bit word: no draw can exceed it.
constexpr std::uint32_t kAlways = 0xFFFFFFFF;

// Gives the limit for leaving `state` on `bit`. A gate applies just to the bit that lengthens the
// state's long run; the opposite bit gets kAlways. State 214 holds counts (0, 82): a 1 leads to
// state 220 with 88 ones and gets kGate64, while a 0 gets kAlways.
constexpr std::uint32_t threshold(int state, int bit) {
  if (state < kFirstRandomState) return kAlways;
  // These four have their long run in ones. They are listed singly because the even/odd rule used
  // further down does not hold yet: 215, with counts (1, 39), is odd but also a run of ones, and
  // it moves to 40 ungated.
  if (state == 214 || state == 218 || state == 220 || state == 222) return bit ? kGate64 : kAlways;
  if (state == 217 || state == 219 || state == 221 || state == 223) return bit ? kAlways : kGate64;
  if (state >= 224 && state <= 231) {
    // From 224 on, even states are runs of ones and odd states runs of zeros. State 224 thus gates
    // a 1 (96 ones to 112), and state 225 gates a 0 (96 zeros to 112).
    const bool gatedOnOne = state % 2 == 0;
    return bit == (gatedOnOne ? 1 : 0) ? kGate128 : kAlways;
  }
  // The steps between counts are larger here, so the gate is tighter: state 232 goes from 128 ones
  // straight to 192.
  if (state >= 232 && state <= 251) {
    const bool gatedOnOne = state % 2 == 0;
    return bit == (gatedOnOne ? 1 : 0) ? kGate512 : kAlways;
  }
  // 252..255 are the ends of their chains and need no gate: on the bit of their long run they lead
  // back to themselves, as 252 does on a 1.
  return kAlways;  // 215, 216 and 252..255
}

constexpr std::array<std::array<std::uint32_t, 2>, 256> buildThresholds() {
  std::array<std::array<std::uint32_t, 2>, 256> table{};
  for (int s = 0; s < 256; ++s) table[s] = {threshold(s, 0), threshold(s, 1)};
  return table;
}

// Seed words of the generator.
constexpr std::uint32_t kSeed0 = 123456789;
constexpr std::uint32_t kSeed1 = 987654321;

}  // namespace

const std::array<std::uint8_t, 256> kLastBitClass = buildLastBitClass();

const std::array<std::array<std::uint32_t, 2>, 256> kTransitionThresholds = buildThresholds();

// Neither index is checked: state must be 0..255 and bit 0 or 1.
std::uint32_t transitionThreshold(int state, int bit) { return kTransitionThresholds[state][bit]; }

// Indexed by bit first, then state, the reverse of kTransitionThresholds. It stands below the two
// tables it reads, so they are filled by the time it is built.
const std::array<std::array<StateMove, 256>, 2> kStateMoves = [] {
  std::array<std::array<StateMove, 256>, 2> moves{};
  for (std::size_t s = 0; s < 256; ++s) {
    // Depends on the state alone, so from kFirstRandomState on a draw is counted even for a bit
    // whose threshold is kAlways.
    const std::uint8_t draws = s >= kFirstRandomState ? 1 : 0;
    // The narrowing to 8 bits loses nothing, as the successors in kHistoryStates are all within
    // 0..255.
    moves[0][s] = {kTransitionThresholds[s][0], static_cast<std::uint8_t>(kHistoryStates[s].nextOnZero), draws};
    moves[1][s] = {kTransitionThresholds[s][1], static_cast<std::uint8_t>(kHistoryStates[s].nextOnOne), draws};
  }
  return moves;
}();

TransitionRandom::TransitionRandom() {
  std::array<std::uint32_t, kWords> seed;
  seed[0] = kSeed0;
  seed[1] = kSeed1;
  // Unsigned arithmetic wraps modulo 2^32, and the product with 23 wraps before it is shifted.
  // Word 2 is 987654321 * 11, wrapped to 2274262939, plus 2839506147 >> 4 = 177469134, giving
  // 2451732073.
  for (int i = 2; i < kWords; ++i) seed[i] = seed[i - 1] * 11 + ((seed[i - 2] * 23) >> 4);
  // The first draw ever is seed word 1, so the ring starts there.
  std::rotate_copy(seed.begin(), seed.begin() + 1, seed.end(), words_.begin());
  // The seed is stepped before it is copied, so the buffer starts with a generated round. Ring
  // word 0, for example, becomes seed word 1 xor seed word 32.
  stepRound(words_.data());
  // Stepping works in place, so the second half starts as a copy of the first and is then stepped
  // once more. That leaves two consecutive rounds side by side.
  std::copy_n(words_.begin(), kWords, words_.begin() + kWords);
  stepRound(words_.data() + kWords);
  nextDraw_ = 0;
}

// Advances the kWords words at `round` by one full round in place: each new word is the xor of the
// words kWords and kLag places earlier in the sequence.
void TransitionRandom::stepRound(std::uint32_t* round) {
  // Each word takes the one kLag places back around the ring: words 0 to 23
  // find it not yet stepped this round, words 24 to 54 already stepped.
  for (int k = 0; k < kLag; ++k) round[k] ^= round[k + kWords - kLag];
  // This loop must come second and run upward. The loop before it reads words 31 to 54 while they
  // are still old, and here word 48 needs word 24, which this same loop has just stepped.
  for (int k = kLag; k < kWords; ++k) round[k] ^= round[k - kLag];
}

// Call with nextDraw_ at kWords or beyond, when the first round is used up; an earlier call would
// discard words not yet drawn.
void TransitionRandom::advanceRound() {
  // The copy has to precede the step, which overwrites the second round while its words may still
  // be waiting to be drawn.
  std::copy_n(words_.begin() + kWords, kWords, words_.begin());
  stepRound(words_.data() + kWords);
  // The index moves back with the words, so it still points at the same value: what was at 60 is
  // now at 5.
  nextDraw_ -= kWords;
}

}  // namespace korvanth
