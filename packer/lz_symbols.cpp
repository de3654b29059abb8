#include "packer/lz_symbols.h"

#include <string.h>

namespace tka {

namespace {

const uint32_t kLongLengthBase = 257;

const uint8_t kLengthBase[24] = {0,  1,  2,  3,  4,  5,   6,   7,   8,   10,  12,  16,
                                 20, 24, 32, 40, 48, 64, 80, 96, 128, 160, 192, 224};
const uint8_t kLengthExtra[24] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4, 4, 5, 5, 5, 5, 5};

// The length slot of v = 0..255 (length minus the symbol's offset).
uint32_t LengthSlot(uint32_t v) {
  uint32_t k = 23;
  while (kLengthBase[k] > v) --k;
  return k;
}

}  // namespace

LzDistanceSlots::LzDistanceSlots(uint32_t windowSize) {
  const uint32_t w = windowSize;
  cap = w == (2u << 20) ? 17 : w == (4u << 20) ? 18 : w == (8u << 20) ? 19 : 16;
  count = 2 * cap + 16;
  for (uint32_t d = 0; d < kLzDistanceSymbols; ++d) {
    if (d < 4) {
      base[d] = d;
      extra[d] = 0;
      continue;
    }
    const uint32_t e = (d - 2) >> 1;
    extra[d] = e < cap ? e : cap;
    base[d] = base[d - 1] + (1u << extra[d - 1]);
  }
  const uint32_t reach = base[count - 1] + (1u << extra[count - 1]);
  maxDistance = windowSize < reach ? windowSize : reach;
}

uint32_t LzDistanceSlots::SlotOf(uint32_t distanceMinusOne) const {
  const uint32_t d = distanceMinusOne;
  if (d < 4) return d;
  // Below the cap, slots come in pairs per extra-bit count: the top bit's position and the bit after it.
  const uint32_t top = 31 - static_cast<uint32_t>(__builtin_clz(d));
  if (top - 1 <= cap) return 2 * top + ((d >> (top - 1)) & 1);
  // From 2^(cap + 2) on, every slot spans 2^cap.
  return 2 * cap + 4 + ((d - (1u << (cap + 2))) >> cap);
}

LzCoded CodeStep(const LzStep& step, const LzDistanceSlots& slots) {
  LzCoded c;
  memset(&c, 0, sizeof(c));
  if (step.length == 0) {
    c.main = static_cast<uint16_t>(step.distance);
    return c;
  }
  if (step.length == 1) {
    c.main = 257;
    return c;
  }
  const uint32_t length = step.length;
  const uint32_t d = step.distance - 1;
  if (step.repIndex >= 0) {
    c.main = static_cast<uint16_t>(258 + step.repIndex);
    const uint32_t v = length - (step.distance > kLzFarRepeat ? 3 : 2);
    if (v <= 255) {
      const uint32_t k = LengthSlot(v);
      c.repLength = static_cast<uint16_t>(k);
      c.repExtra = v - kLengthBase[k];
      c.repBits = kLengthExtra[k];
    } else {
      c.repLength = 24;
      c.repExtra = length - kLongLengthBase;
      c.repBits = 14;
    }
    return c;
  }
  if (length == 2) {
    // Symbols 262-269: distances 1..256 in eight ranges.
    static const uint32_t kShortBase2[8] = {0, 4, 8, 16, 32, 64, 128, 192};
    static const uint8_t kShortExtra2[8] = {2, 2, 3, 4, 5, 6, 6, 6};
    uint32_t k = 7;
    while (kShortBase2[k] > d) --k;
    c.main = static_cast<uint16_t>(262 + k);
    c.mainExtra = d - kShortBase2[k];
    c.mainBits = kShortExtra2[k];
    return c;
  }
  if (length == 3) {
    // Symbols 270-285: distance - 1 is 0, or lies in [2^(k-1), 2^k).
    uint32_t k = 0;
    while (k < 15 && d >= (1u << k)) ++k;
    c.main = static_cast<uint16_t>(270 + k);
    c.mainExtra = k == 0 ? 0 : d - (1u << (k - 1));
    c.mainBits = static_cast<uint8_t>(k == 0 ? 0 : k - 1);
    return c;
  }
  const uint32_t v = length - 4;
  if (v <= 255) {
    const uint32_t k = LengthSlot(v);
    c.main = static_cast<uint16_t>(286 + k);
    c.mainExtra = v - kLengthBase[k];
    c.mainBits = kLengthExtra[k];
  } else {
    c.main = 310;
    c.mainExtra = length - kLongLengthBase;
    c.mainBits = 14;
  }
  c.slot = static_cast<uint16_t>(slots.SlotOf(d));
  c.slotExtra = d - slots.base[c.slot];
  c.slotBits = static_cast<uint8_t>(slots.extra[c.slot]);
  return c;
}

}  // namespace tka
