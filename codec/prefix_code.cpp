/*
 * Turns code lengths into the tables of a canonical prefix code. Create sizes the arrays, the
 * caller fills lengths, and Build checks them and derives the rest. Codes too long for the fast
 * table are marked there with 0, which sends the look-up to LongEntry.
 */
#include "codec/prefix_code.h"

#include <string.h>

#include "platform/memory.h"

namespace tka {

PrefixCode::PrefixCode() : count(0), width(0), lengths(nullptr), fastBits(0), fast(nullptr), sorted(nullptr) {
  memset(limit, 0, sizeof(limit));
  memset(offset, 0, sizeof(offset));
}

PrefixCode::~PrefixCode() {
  AlignedFree(lengths);
  AlignedFree(fast);
  AlignedFree(sorted);
}

bool PrefixCode::Create(uint32_t symbolCount, uint32_t codeWidth) {
  AlignedFree(lengths);
  AlignedFree(fast);
  AlignedFree(sorted);
  count = symbolCount;
  width = codeWidth;
  fastBits = codeWidth < kFastBits ? codeWidth : kFastBits;
  lengths = static_cast<uint32_t*>(AlignedAlloc(count * sizeof(uint32_t)));
  fast = static_cast<uint16_t*>(AlignedAlloc((size_t(1) << fastBits) * sizeof(uint16_t)));
  sorted = static_cast<uint16_t*>(AlignedAlloc(count * sizeof(uint16_t)));
  if (lengths == nullptr || fast == nullptr || sorted == nullptr) return false;
  memset(lengths, 0, count * sizeof(uint32_t));
  memset(sorted, 0, count * sizeof(uint16_t));
  // Until a table is built every look-up finds symbol 0 with a one-bit code.
  for (uint32_t i = 0; i < (1u << fastBits); ++i) fast[i] = 1;
  return true;
}

// On false, fast and sorted keep their earlier contents, though limit and offset may already
// describe the rejected lengths.
bool PrefixCode::Build() {
  uint32_t counts[17];
  memset(counts, 0, sizeof(counts));
  for (uint32_t s = 0; s < count; ++s) {
    uint32_t length = lengths[s];
    if (length > 16 || length > width) return false;
    if (length != 0) counts[length]++;
  }
  // Codes are handed out shortest first; as left-aligned values each length takes one stretch.
  uint32_t end = 0;
  uint32_t used = 0;
  for (uint32_t length = 1; length <= 16; ++length) {
    offset[length] = used;
    if (length <= width) end += counts[length] << (width - length);
    limit[length] = end;
    used += counts[length];
  }
  // With width 3 and lengths 1, 2, 3, 3, end runs 4, 6, 8 and meets 1 << 3, so every bit pattern
  // belongs to a code.
  if (end != (1u << width)) return false;  // incomplete or oversubscribed
  uint32_t next[17];
  memcpy(next, offset, sizeof(next));
  for (uint32_t s = 0; s < count; ++s) {
    if (lengths[s] != 0) sorted[next[lengths[s]]++] = static_cast<uint16_t>(s);
  }
  uint32_t filled = 0;
  for (uint32_t length = 1; length <= fastBits; ++length) {
    // A short code owns every index that begins with it: with fastBits 10, a 3-bit code fills 128
    // entries.
    const uint32_t span = 1u << (fastBits - length);
    for (uint32_t k = offset[length]; k < offset[length] + counts[length]; ++k) {
      uint16_t entry = static_cast<uint16_t>((static_cast<uint32_t>(sorted[k]) << 4) | length);
      for (uint32_t i = 0; i < span; ++i) fast[filled + i] = entry;
      filled += span;
    }
  }
  // The rest begin longer codes.
  for (uint32_t i = filled; i < (1u << fastBits); ++i) fast[i] = 0;
  return true;
}

uint32_t PrefixCode::LongEntry(uint32_t bits) const {
  const uint32_t value = bits >> (32 - width);
  for (uint32_t length = fastBits + 1; length <= width; ++length) {
    if (value < limit[length]) {
      uint32_t first = limit[length - 1];
      // The shift drops the bits that follow the code. With width 12, limit[10] = 4088 and
      // limit[11] = 4092, value 4090 gives (4090 - 4088) >> 1 = 1, the second 11-bit code.
      uint32_t index = offset[length] + ((value - first) >> (width - length));
      return (static_cast<uint32_t>(sorted[index]) << 4) | length;
    }
  }
  return 1;  // not reached for a built table
}

}  // namespace tka
