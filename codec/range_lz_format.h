// The stream format of method 7, defined once for the decoder and the packer: the state pair that selects
// the models, the models' sizes, increments and limits, the length slots with their offset models and the
// escape to 14 more bits, and the distance slots chosen by the match length's class.
//
// Dependencies: none.
#ifndef TKA_CODEC_RANGE_LZ_FORMAT_H
#define TKA_CODEC_RANGE_LZ_FORMAT_H

#include <stdint.h>

namespace tka {

// ---- The state pair ----

// The kind of a step, kept for the last two steps.
enum RangeLzState : uint32_t {
  kRlzLiteral = 0,
  kRlzMatch = 1,
  kRlzRepeat = 2,
  kRlzShortRepeat = 3,
};
constexpr uint32_t kRlzStates = 4;
// The entry position's low bits that choose among the isMatch models.
constexpr uint32_t kRlzPositionStates = 4;

inline constexpr uint32_t RlzIsMatchIndex(uint32_t prevState, uint32_t state, uint64_t entryPosition) {
  return kRlzStates * kRlzPositionStates * prevState + kRlzPositionStates * state +
         static_cast<uint32_t>(entryPosition & (kRlzPositionStates - 1));
}
inline constexpr uint32_t RlzIsRepIndex(uint32_t prevState, uint32_t state) { return kRlzStates * prevState + state; }

// ---- Binary decisions ----

constexpr uint32_t kRlzIsMatchModels = kRlzStates * kRlzStates * kRlzPositionStates;  // 64
constexpr uint32_t kRlzIsRepModels = kRlzStates * kRlzStates;                         // 16
constexpr uint32_t kRlzBitIncrement = 8;
constexpr uint32_t kRlzBitLimit = 1023;

// ---- Literals: a byte model per context byte ----

// Set A after a literal, set B after any match.
constexpr uint32_t kRlzLiteralAIncrement = 1;
constexpr uint32_t kRlzLiteralBIncrement = 2;
constexpr uint32_t kRlzLiteralLimit = 511;

// ---- Repeat kinds ----

// 0-3: a repeat match of rep[k] with a coded length; 4: one byte at the current distance; 5: the last
// repeat match of kinds 0-3 again, same length and distance.
constexpr uint32_t kRlzRepKinds = 6;
constexpr uint32_t kRlzRepHistory = 4;
constexpr uint32_t kRlzShortRepeatKind = 4;
constexpr uint32_t kRlzLastRepeatKind = 5;
constexpr uint32_t kRlzRepKindIncrement = 4;
constexpr uint32_t kRlzRepKindLimit = 1023;

// ---- Lengths ----

// A slot model (per state), then for slots 2-8 an offset model of that slot; matches and repeat matches
// each have their own set.
constexpr uint32_t kRlzLengthSlots = 9;
constexpr uint32_t kRlzLengthSlotIncrement = 8;
constexpr uint32_t kRlzLengthSlotLimit = 1023;
constexpr uint32_t kRlzFirstOffsetSlot = 2;
constexpr uint32_t kRlzOffsetSlots = kRlzLengthSlots - kRlzFirstOffsetSlot;  // 7
constexpr uint32_t kRlzOffsetLimit = 255;
inline constexpr uint16_t kRlzLengthBase[kRlzLengthSlots] = {2, 3, 4, 6, 10, 18, 34, 66, 130};
// Offset model symbols (a slot's width) and increments, for slots 2-8.
inline constexpr uint8_t kRlzOffsetSymbols[kRlzOffsetSlots] = {2, 4, 8, 16, 32, 64, 128};
inline constexpr uint8_t kRlzOffsetIncrement[kRlzOffsetSlots] = {1, 1, 2, 2, 2, 4, 4};
// The words of model storage the offset models of one state take.
constexpr uint32_t kRlzOffsetWordsPerState = 2 * (2 + 4 + 8 + 16 + 32 + 64 + 128);
// The last slot's last offset is not a length: 14 direct bits follow, added to it.
constexpr uint32_t kRlzLengthEscape = 257;
constexpr int kRlzEscapeBits = 14;
constexpr uint32_t kRlzShortestLength = 2;
constexpr uint32_t kRlzLongestLength = kRlzLengthEscape + (1u << kRlzEscapeBits) - 1;  // 16640
// The slot of a length below the escape: 2 and 3 have their own, then one per power of two of length - 2.
inline constexpr uint32_t RlzLengthSlotOf(uint32_t length) {
  return length < 4 ? length - kRlzShortestLength : 32 - static_cast<uint32_t>(__builtin_clz(length - 2));
}

// ---- Distances ----

// A new match's distance slot comes from the model of its length class: 2, 3, 4, 5 or more.
constexpr uint32_t kRlzLengthClasses = 4;
inline constexpr uint32_t RlzLengthClass(uint32_t length) {
  return length - kRlzShortestLength < kRlzLengthClasses - 1 ? length - kRlzShortestLength : kRlzLengthClasses - 1;
}
constexpr uint32_t kRlzDistanceSlots = 50;
constexpr uint32_t kRlzDistanceSlotIncrement = 4;
constexpr uint32_t kRlzDistanceSlotLimit = 1023;
// Slots below 4 are raw distances 0-3; slot s >= 4 has (s >> 1) - 1 extra bits over base (2 + (s & 1)) << n.
constexpr uint32_t kRlzPlainDistanceSlots = 4;
inline constexpr uint32_t RlzDistanceExtraBits(uint32_t slot) {
  return slot < kRlzPlainDistanceSlots ? 0 : (slot >> 1) - 1;
}
inline constexpr uint32_t RlzDistanceBase(uint32_t slot) {
  return slot < kRlzPlainDistanceSlots ? slot : (2 + (slot & 1)) << RlzDistanceExtraBits(slot);
}
// The low four of at least four extra bits come from their own model.
constexpr uint32_t kRlzLowBits = 4;
constexpr uint32_t kRlzLowBitsSymbols = 1u << kRlzLowBits;
constexpr uint32_t kRlzLowBitsIncrement = 4;
constexpr uint32_t kRlzLowBitsLimit = 1023;
constexpr uint32_t kRlzLargestRawDistance = (1u << 25) - 1;
// The slot whose range holds a raw distance (at most kRlzLargestRawDistance).
inline constexpr uint32_t RlzDistanceSlotOf(uint32_t raw) {
  return raw < kRlzPlainDistanceSlots
             ? raw
             : 2 * (31 - static_cast<uint32_t>(__builtin_clz(raw))) + ((raw >> (30 - __builtin_clz(raw))) & 1);
}

}  // namespace tka

#endif
