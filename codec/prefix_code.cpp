#include "codec/prefix_code.h"

#include <string.h>

#include "platform/memory.h"

namespace tka {

PrefixCode::PrefixCode() : count(0), width(0), size(0), lengths(nullptr), lookup(nullptr) {}

PrefixCode::~PrefixCode() {
  AlignedFree(lengths);
  AlignedFree(lookup);
}

bool PrefixCode::Create(uint32_t symbolCount, uint32_t lookupWidth) {
  AlignedFree(lengths);
  AlignedFree(lookup);
  count = symbolCount;
  width = lookupWidth;
  size = 1u << lookupWidth;
  lengths = static_cast<uint32_t*>(AlignedAlloc(count * sizeof(uint32_t)));
  lookup = static_cast<uint32_t*>(AlignedAlloc(size * sizeof(uint32_t)));
  if (lengths == nullptr || lookup == nullptr) return false;
  memset(lengths, 0, count * sizeof(uint32_t));
  memset(lookup, 0, size * sizeof(uint32_t));
  return true;
}

bool PrefixCode::Build() {
  uint32_t counts[17];
  memset(counts, 0, sizeof(counts));
  for (uint32_t s = 0; s < count; ++s) {
    uint32_t length = lengths[s];
    if (length > 16 || length > width) return false;
    if (length != 0) counts[length]++;
  }
  uint16_t start[18];
  start[1] = 0;
  for (uint32_t length = 1; length <= width; ++length) {
    start[length + 1] = static_cast<uint16_t>(start[length] + (counts[length] << (width - length)));
  }
  if (start[width + 1] != static_cast<uint16_t>(1u << width)) return false;  // incomplete or oversubscribed
  for (uint32_t s = 0; s < count; ++s) {
    uint32_t length = lengths[s];
    if (length == 0) continue;
    uint32_t span = 1u << (width - length);
    uint32_t first = start[length];
    if (first + span > size) return false;
    for (uint32_t i = 0; i < span; ++i) lookup[first + i] = s;
    start[length] = static_cast<uint16_t>(first + span);
  }
  return true;
}

}  // namespace tka
