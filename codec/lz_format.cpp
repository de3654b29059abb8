#include "codec/lz_format.h"

namespace tka {

void LzDistanceSlots::Choose(uint32_t windowSize) {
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

}  // namespace tka
