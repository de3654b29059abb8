/*
 * Turns one parsed step into a main symbol plus, where needed, a repeat-length or distance-slot
 * symbol, each with its extra bits. CodeStep picks the form by testing the step's kind in a fixed
 * order; CodeLength splits the lengths of repeats and long matches. Nothing is kept between calls.
 */
#include "packer/lz_symbols.h"

#include <string.h>

namespace tka {

namespace {

// A length's slot value v (length minus the kind's offset): a slot and its extra bits, or the longest
// form (longSymbol with the length in kLzLongLengthBits bits).
void CodeLength(uint32_t length, uint32_t v, uint32_t firstSymbol, uint32_t longSymbol, uint16_t* symbol,
                uint32_t* extra, uint8_t* bits) {
  // The long form counts from the full length, not from v, so its extra value doesn't depend on
  // the kind's offset.
  if (v < kLzSlotValues) {
    const uint32_t k = LzLengthSlot(v);
    *symbol = static_cast<uint16_t>(firstSymbol + k);
    *extra = v - kLzLengthBase[k];
    *bits = kLzLengthExtra[k];
  } else {
    *symbol = static_cast<uint16_t>(longSymbol);
    *extra = length - kLzLongLengthBase;
    *bits = static_cast<uint8_t>(kLzLongLengthBits);
  }
}

}  // namespace

LzCoded CodeStep(const LzStep& step, const LzDistanceSlots& slots) {
  LzCoded c;
  // Parts a step doesn't use keep a bit count of 0.
  memset(&c, 0, sizeof(c));
  if (step.length == 0) {
    c.main = static_cast<uint16_t>(step.distance);
    return c;
  }
  // Must precede the repeat test: these steps carry repIndex 0 and would otherwise be coded as
  // repeats.
  if (step.length == 1) {
    c.main = kLzOneByteCopy;
    return c;
  }
  const uint32_t length = step.length;
  const uint32_t d = step.distance - 1;
  // Tested before the short lengths, so a repeat of length 2 or 3 still takes a repeat symbol.
  if (step.repIndex >= 0) {
    c.main = static_cast<uint16_t>(kLzRepeat + step.repIndex);
    const uint32_t v = length - LzShortestRepeat(step.distance);
    CodeLength(length, v, 0, kLzRepLongest, &c.repLength, &c.repExtra, &c.repBits);
    return c;
  }
  if (length == 2) {
    const uint32_t k = LzShort2Slot(d);
    c.main = static_cast<uint16_t>(kLzShort2 + k);
    c.mainExtra = d - kLzShort2Base[k];
    c.mainBits = kLzShort2Extra[k];
    return c;
  }
  if (length == 3) {
    const uint32_t k = LzShort3Slot(d);
    c.main = static_cast<uint16_t>(kLzShort3 + k);
    c.mainExtra = d - LzShort3Base(k);
    c.mainBits = static_cast<uint8_t>(LzShort3Extra(k));
    return c;
  }
  CodeLength(length, length - kLzLongMatchOffset, kLzLong, kLzLongest, &c.main, &c.mainExtra, &c.mainBits);
  c.slot = static_cast<uint16_t>(slots.SlotOf(d));
  c.slotExtra = d - slots.base[c.slot];
  c.slotBits = static_cast<uint8_t>(slots.extra[c.slot]);
  return c;
}

}  // namespace tka
