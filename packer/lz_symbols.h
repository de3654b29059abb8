// The coding side of the LZ alphabet of methods 1-4: a parsed step (literal, new match or repeat) and the
// symbols and extra bits that carry it, with the distance slots the decoder chooses for the window.
// Shared by the parser (to price its choices) and the block writer (to write them).
//
// Dependencies: none.
// Interface: LzDistanceSlots for the window, then CodeStep for each step.
#ifndef TKA_PACKER_LZ_SYMBOLS_H
#define TKA_PACKER_LZ_SYMBOLS_H

#include <stdint.h>

namespace tka {

const uint32_t kLzMainSymbols = 311;
const uint32_t kLzRepLengthSymbols = 25;
const uint32_t kLzDistanceSymbols = 54;
const uint32_t kLzLowBitsSymbols = 16;
const uint32_t kLzPreCodeSymbols = 19;
const uint32_t kLzBlockSymbols = 32767;  // the header's 15-bit count (0 is never written)
const uint32_t kLzMaxLength = 16640;     // bits(14) + 257
const uint32_t kLzFarRepeat = 32767;     // repeats beyond this distance are one byte longer
const uint32_t kLzShortDistance3 = 32768;

// One parsed step. A literal has length 0 and its byte as distance. Length 1 is the one-byte copy from
// the most recent match's distance (symbol 257, which leaves the repeat distances alone): distance is
// that distance and repIndex 0.
struct LzStep {
  uint32_t length;
  uint32_t distance;
  int32_t repIndex;   // 0..3: a repeat of rep[repIndex]; -1 for a new match or a literal
};

// A step as symbols and extra bits.
struct LzCoded {
  uint16_t main;       // 0..310
  uint16_t repLength;  // valid when main is 258..261
  uint16_t slot;       // valid when main >= 286
  uint8_t mainBits, repBits, slotBits;
  uint32_t mainExtra, repExtra, slotExtra;  // slotExtra: the whole extra value, slotBits wide

  bool IsRepeat() const { return main >= 258 && main < 262; }
  bool IsLong() const { return main >= 286; }
};

// The slot table the decoder picks for a window: 2, 4 and 8 MiB windows reach that far, every other
// window reaches 1 MiB.
struct LzDistanceSlots {
  explicit LzDistanceSlots(uint32_t windowSize);
  uint32_t count;        // slots in use
  uint32_t cap;          // the most extra bits a slot has
  uint32_t maxDistance;  // the farthest distance a new match may have in this window
  uint32_t base[kLzDistanceSymbols];
  uint32_t extra[kLzDistanceSymbols];
  uint32_t SlotOf(uint32_t distanceMinusOne) const;
};

// The symbols of a step. Step length 1 is symbol 257. A new match of length 3 must be within kLzShortDistance3; a repeat beyond
// kLzFarRepeat must be at least 3 long; every length within 2..kLzMaxLength as the kind allows.
LzCoded CodeStep(const LzStep& step, const LzDistanceSlots& slots);

}  // namespace tka

#endif
