// The stream format of the LZ methods 1-4, defined once for the decoder and the packer: the alphabets of
// the prefix-coded tables and their longest codes, what each main symbol means, the length and distance
// tables, the distance slots a window chooses, the fields of the block headers, the two ways a table's
// code lengths are sent, and the models of the multimedia blocks. The inverse maps the packer needs
// (length, short-distance and distance slot of a value) sit beside the tables they invert.
//
// Dependencies: none.
#ifndef TKA_CODEC_LZ_FORMAT_H
#define TKA_CODEC_LZ_FORMAT_H

#include <stdint.h>

namespace tka {

// ---- The window ----

// An entry's window: 32 KiB << the exponent its header gives.
constexpr uint32_t kLzSmallestWindow = 32768;
inline constexpr uint32_t LzWindowSize(uint32_t exponent) { return kLzSmallestWindow << exponent; }

// ---- Lengths ----

// Length slots: a length is lengthBase[k] + bits(lengthExtra[k]) + the offset of the symbol's kind.
constexpr uint32_t kLzLengthSlots = 24;
inline constexpr uint8_t kLzLengthBase[kLzLengthSlots] = {0,  1,  2,  3,  4,  5,  6,  7,  8,   10,  12,  16,
                                                          20, 24, 32, 40, 48, 64, 80, 96, 128, 160, 192, 224};
inline constexpr uint8_t kLzLengthExtra[kLzLengthSlots] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2,
                                                           2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 5, 5};
// The values the slots cover: 0 .. kLzSlotValues - 1.
constexpr uint32_t kLzSlotValues = kLzLengthBase[kLzLengthSlots - 1] + (1u << kLzLengthExtra[kLzLengthSlots - 1]);
// The longest lengths of both kinds: bits(kLzLongLengthBits) + kLzLongLengthBase.
constexpr uint32_t kLzLongLengthBits = 14;
constexpr uint32_t kLzLongLengthBase = 257;
constexpr uint32_t kLzMaxLength = kLzLongLengthBase + (1u << kLzLongLengthBits) - 1;  // 16640
constexpr uint32_t kLzLongMatchOffset = 4;  // new long matches: slot value + 4
constexpr uint32_t kLzRepeatOffset = 2;     // repeat matches: slot value + 2, one more beyond kLzFarRepeat
constexpr uint32_t kLzFarRepeat = 32767;
// The shortest repeat at a distance, which is also what its slot values count from.
inline constexpr uint32_t LzShortestRepeat(uint32_t distance) {
  return distance > kLzFarRepeat ? kLzRepeatOffset + 1 : kLzRepeatOffset;
}

// ---- The main alphabet ----

// 0-255 are literal bytes. Each kind of match below starts where the one before ends.
constexpr uint32_t kLzLiterals = 256;
constexpr uint32_t kLzLastRepeat = kLzLiterals;           // 256: the most recent repeat match once more
constexpr uint32_t kLzOneByteCopy = kLzLastRepeat + 1;    // 257: one byte from the last match's distance
constexpr uint32_t kLzRepeat = kLzOneByteCopy + 1;        // 258 + k: repeat of rep[k], length by repLengthCode
constexpr uint32_t kLzRepeats = 4;
constexpr uint32_t kLzShort2 = kLzRepeat + kLzRepeats;    // 262 + k: length 2, a distance of kLzShort2Base/Extra
constexpr uint32_t kLzShort2Slots = 8;
constexpr uint32_t kLzShort3 = kLzShort2 + kLzShort2Slots;  // 270 + k: length 3, distance - 1 in short-3 slot k
constexpr uint32_t kLzShort3Slots = 16;
constexpr uint32_t kLzLong = kLzShort3 + kLzShort3Slots;  // 286 + k: length slot k, then a long distance
constexpr uint32_t kLzLongest = kLzLong + kLzLengthSlots;  // 310: a longest length, then a long distance
constexpr uint32_t kLzMainSymbols = kLzLongest + 1;        // 311

// Length-2 matches: distance = kLzShort2Base[k] + bits(kLzShort2Extra[k]) + 1, up to kLzShortDistance2.
inline constexpr uint8_t kLzShort2Base[kLzShort2Slots] = {0, 4, 8, 16, 32, 64, 128, 192};
inline constexpr uint8_t kLzShort2Extra[kLzShort2Slots] = {2, 2, 3, 4, 5, 6, 6, 6};
constexpr uint32_t kLzShortDistance2 = kLzShort2Base[kLzShort2Slots - 1] + (1u << kLzShort2Extra[kLzShort2Slots - 1]);
// Length-3 matches: distance - 1 is 0 (slot 0) or lies in [2^(k - 1), 2^k) (slot k), up to kLzShortDistance3.
inline constexpr uint32_t LzShort3Base(uint32_t k) { return k == 0 ? 0 : 1u << (k - 1); }
inline constexpr uint32_t LzShort3Extra(uint32_t k) { return k == 0 ? 0 : k - 1; }
constexpr uint32_t kLzShortDistance3 = 1u << (kLzShort3Slots - 1);  // 32768

// ---- The other alphabets ----

constexpr uint32_t kLzRepLongest = kLzLengthSlots;             // 24: a longest length
constexpr uint32_t kLzRepLengthSymbols = kLzRepLongest + 1;    // 25
constexpr uint32_t kLzDistanceSymbols = 54;                    // the slots of the largest table
constexpr uint32_t kLzLowBits = 4;                             // bits the low-bits table codes
constexpr uint32_t kLzLowBitsSymbols = 1u << kLzLowBits;       // 16
constexpr uint32_t kLzPreCodeSymbols = 19;
// The longest code of each table.
constexpr uint32_t kLzCodeWidth = 15;
constexpr uint32_t kLzPreCodeWidth = 7;

// ---- Block headers ----

// Every block starts with one bit: 0 a normal block, 1 a multimedia block.
constexpr uint32_t kLzNormalBlock = 0;
constexpr uint32_t kLzMediaBlock = 1;
// Normal blocks: symbol count, low-bits flag [width, 16 lengths], two-tables flag [threshold], scheme.
constexpr uint32_t kLzBlockCountBits = 15;
constexpr uint32_t kLzBlockSymbols = (1u << kLzBlockCountBits) - 1;  // the most a header can count
constexpr uint32_t kLzLowBitsWidthBits = 4;
constexpr uint32_t kLzThresholdBits = 9;
// One table: its lengths by the pre-code scheme or by the delta scheme.
constexpr uint32_t kLzPreCodeScheme = 0;
constexpr uint32_t kLzDeltaScheme = 1;
// Bits every normal header has: kind, count and the two flags.
constexpr uint32_t kLzNormalHeaderBits = 1 + kLzBlockCountBits + 1 + 1;

// The pre-code scheme: 19 pre-code lengths of 4 bits, then pre-code symbols: 0-15 a length, or a run of
// bits(extraBits) + shortest lengths, each the previous length (16) or 0 (17, 18). A run that passes the
// end of the table is cut there.
constexpr uint32_t kLzPreCodeLengthBits = 4;
constexpr uint32_t kLzRunPrevious = kLzCodeWidth + 1;  // 16
constexpr uint32_t kLzRunZeros = kLzRunPrevious + 1;   // 17
constexpr uint32_t kLzRunLongZeros = kLzRunZeros + 1;  // 18
// A run symbol's extra bits and shortest run: 16 bits(2) + 3, 17 bits(3) + 3, 18 bits(7) + 11.
struct LzPreCodeRun {
  uint8_t extraBits;
  uint8_t shortest;
  constexpr uint32_t Longest() const { return shortest + (1u << extraBits) - 1; }
};
inline constexpr LzPreCodeRun LzRunOf(uint32_t symbol) {
  return symbol == kLzRunPrevious ? LzPreCodeRun{2, 3} : symbol == kLzRunZeros ? LzPreCodeRun{3, 3} : LzPreCodeRun{7, 11};
}

// The delta scheme: the first length in 4 bits, then for each further length one of these codes (most
// significant bit first) and what it does to the length; kLzDeltaNew is followed by the length in 4 bits.
constexpr uint32_t kLzDeltaLengthBits = 4;
constexpr int8_t kLzDeltaNew = 100;
struct LzDeltaCode {
  uint8_t code;
  uint8_t bits;
  int8_t step;
};
// 0 the same length, 10 one more, 1100 one less, 1101 two more, 111 a new length.
inline constexpr LzDeltaCode kLzDeltaCodes[5] = {{0, 1, 0}, {2, 2, 1}, {12, 4, -1}, {13, 4, 2}, {7, 3, kLzDeltaNew}};
// The code for a change of the length by step.
inline const LzDeltaCode& LzDeltaCodeFor(int32_t step) {
  for (const LzDeltaCode& c : kLzDeltaCodes) {
    if (c.step == step) return c;
  }
  return kLzDeltaCodes[4];
}

// ---- Distance slots ----

// The slot table the decoder picks for a window: distExtra[0..3] = 0 and base 0..3, then each slot's
// extra bits min((d - 2) >> 1, cap) on top of the slot before. 2, 4 and 8 MiB windows have a cap of 17,
// 18 and 19, every other window (16 MiB and more included) the 48 slots of cap 16, reaching 1 MiB.
struct LzDistanceSlots {
  LzDistanceSlots() : count(0), cap(0), maxDistance(0) {}
  explicit LzDistanceSlots(uint32_t windowSize) { Choose(windowSize); }
  void Choose(uint32_t windowSize);
  // The slot of a distance - 1 below maxDistance (the packer's side).
  uint32_t SlotOf(uint32_t distanceMinusOne) const;

  uint32_t count;        // slots in use; a stream never has a slot beyond
  uint32_t cap;          // the most extra bits a slot has
  uint32_t maxDistance;  // the farthest distance a match may have in this window
  uint32_t base[kLzDistanceSymbols];
  uint32_t extra[kLzDistanceSymbols];
};

// ---- Multimedia blocks ----

// Header after the kind bit: mode, selector, filter channels - 1, model channels - 1, byte count. Whole
// groups of model-channel bytes are range coded, byte j of a group by model j; the rest follow plain.
constexpr uint32_t kLzMediaModeBits = 1;
constexpr uint32_t kLzMediaSelectorBits = 3;
constexpr uint32_t kLzMediaChannelBits = 2;
constexpr uint32_t kLzMediaCountBits = 15;
constexpr uint32_t kLzMediaHeaderBits =
    1 + kLzMediaModeBits + kLzMediaSelectorBits + 2 * kLzMediaChannelBits + kLzMediaCountBits;
constexpr uint32_t kLzMediaMaxCount = (1u << kLzMediaCountBits) - 1;
constexpr uint32_t kLzMediaChannels = 1u << kLzMediaChannelBits;
// The per-channel models, reset at every block.
constexpr uint32_t kLzMediaSymbols = 256;
constexpr uint32_t kLzMediaIncrement = 8;
constexpr uint32_t kLzMediaLimit = 4096;

// ---- Inverse maps for the packer ----

// The length slot of a value below kLzSlotValues (length minus its kind's offset).
struct LzLengthSlotMap {
  uint8_t slot[kLzSlotValues];
};
constexpr LzLengthSlotMap MakeLzLengthSlotMap() {
  LzLengthSlotMap map{};
  uint32_t k = 0;
  for (uint32_t v = 0; v < kLzSlotValues; ++v) {
    if (k + 1 < kLzLengthSlots && kLzLengthBase[k + 1] <= v) ++k;
    map.slot[v] = static_cast<uint8_t>(k);
  }
  return map;
}
inline constexpr LzLengthSlotMap kLzLengthSlotOf = MakeLzLengthSlotMap();
inline uint32_t LzLengthSlot(uint32_t value) { return kLzLengthSlotOf.slot[value]; }

// The slot of a length-2 match's distance - 1 (below kLzShortDistance2), and of a length-3 match's.
inline uint32_t LzShort2Slot(uint32_t distanceMinusOne) {
  uint32_t k = kLzShort2Slots - 1;
  while (kLzShort2Base[k] > distanceMinusOne) --k;
  return k;
}
inline uint32_t LzShort3Slot(uint32_t distanceMinusOne) {
  return distanceMinusOne == 0 ? 0 : 32 - static_cast<uint32_t>(__builtin_clz(distanceMinusOne));
}

}  // namespace tka

#endif
