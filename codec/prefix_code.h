// Canonical prefix codes (the Deflate construction): one table look-up per symbol through the bit reader.
#ifndef TKA_CODEC_PREFIX_CODE_H
#define TKA_CODEC_PREFIX_CODE_H

#include <stdint.h>

#include "codec/packed_input.h"

namespace tka {

class PrefixCode {
 public:
  PrefixCode();
  ~PrefixCode();

  bool Create(uint32_t symbolCount, uint32_t lookupWidth);  // false when out of memory
  // True when `lengths` describe a complete code within `width` bits; `lookup` is then filled.
  bool Build();
  uint32_t Decode(PackedInput& input) const {
    uint32_t symbol = lookup[input.window >> (32 - width)];
    input.SkipBits(lengths[symbol]);
    return symbol;
  }

  uint32_t count;
  uint32_t width;
  uint32_t size;
  uint32_t* lengths;  // count entries; 0 = unused symbol
  uint32_t* lookup;   // size entries
};

}  // namespace tka

#endif
