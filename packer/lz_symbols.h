// The coding side of the LZ alphabet of methods 1-4: a parsed step (literal, new match or repeat) and the
// symbols and extra bits that carry it in the window's distance slots.
// Shared by the parser (to price its choices) and the block writer (to write them).
//
// Dependencies: codec/lz_format.h (the alphabet, the tables and the distance slots).
// Interface: LzDistanceSlots for the window, then CodeStep for each step.
#ifndef TKA_PACKER_LZ_SYMBOLS_H
#define TKA_PACKER_LZ_SYMBOLS_H

#include <stdint.h>

#include "codec/lz_format.h"

namespace tka {

// One parsed step. A literal has length 0 and its byte as distance. Length 1 is the one-byte copy from
// the most recent match's distance (kLzOneByteCopy, which leaves the repeat distances alone): distance
// is that distance and repIndex 0.
struct LzStep {
  uint32_t length;
  uint32_t distance;
  int32_t repIndex;   // below kLzRepeats: a repeat of rep[repIndex]; -1 for a new match or a literal
};

// A step as symbols and extra bits.
struct LzCoded {
  uint16_t main;       // below kLzMainSymbols
  uint16_t repLength;  // valid for a repeat
  uint16_t slot;       // valid for a long match
  uint8_t mainBits, repBits, slotBits;
  uint32_t mainExtra, repExtra, slotExtra;  // slotExtra: the whole extra value, slotBits wide

  bool IsRepeat() const { return main >= kLzRepeat && main < kLzRepeat + kLzRepeats; }
  bool IsLong() const { return main >= kLzLong; }
};

// The symbols of a step. Step length 1 is kLzOneByteCopy. A new match of length 2 must be within
// kLzShortDistance2 and one of length 3 within kLzShortDistance3; a repeat beyond kLzFarRepeat must be
// at least 3 long; every length within 2..kLzMaxLength as the kind allows.
LzCoded CodeStep(const LzStep& step, const LzDistanceSlots& slots);

}  // namespace tka

#endif
