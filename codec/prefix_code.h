// Canonical prefix codes (the Deflate construction), decoded through the bit reader.
//
// Codes of up to kFastBits bits are found with one look-up in a small table whose entries carry the
// symbol and its length; longer codes, rare by their nature, are found from the table's limits per length.
// The small table keeps the hot path in the first-level cache however long the longest code is.
#ifndef TKA_CODEC_PREFIX_CODE_H
#define TKA_CODEC_PREFIX_CODE_H

#include <stdint.h>

#include "codec/packed_input.h"

namespace tka {

class PrefixCode {
 public:
  static const uint32_t kFastBits = 10;

  PrefixCode();
  ~PrefixCode();

  bool Create(uint32_t symbolCount, uint32_t codeWidth);  // false when out of memory
  // True when `lengths` describe a complete code within `width` bits; the tables are then filled.
  bool Build();
  uint32_t Decode(PackedInput& input) const {
    uint32_t entry = fast[input.window >> (32 - fastBits)];
    if (entry == 0) entry = LongEntry(input.window);
    input.SkipBits(entry & 15);
    return entry >> 4;
  }
  // Symbol << 4 | code length for the next code in `bits` (the reader's next 32 bits); nothing is consumed.
  uint32_t Entry(uint32_t bits) const {
    uint32_t entry = fast[bits >> (32 - fastBits)];
    return entry != 0 ? entry : LongEntry(bits);
  }

  uint32_t count;
  uint32_t width;
  uint32_t* lengths;  // count entries; 0 = unused symbol

 private:
  uint32_t LongEntry(uint32_t bits) const;  // symbol << 4 | length for a code longer than fastBits

  uint32_t fastBits;
  uint16_t* fast;     // 2^fastBits entries: symbol << 4 | length, or 0 where a longer code begins
  uint16_t* sorted;   // the used symbols by length, then by value
  uint32_t limit[17];  // per length: the end of its codes, as left-aligned values of `width` bits
  uint32_t offset[17];  // per length: where its symbols begin in `sorted`
};

}  // namespace tka

#endif
