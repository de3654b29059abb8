// An adaptive model of one binary decision: the frequencies of 0 and 1, each grown by `increment` when
// its bit is coded, both halved (rounding up) once the total passes `limit`.
//
// Dependencies: RangeDecoder (decoding only).
// Interface: Create, Reset, DecodeBit; the encoder codes with f0/f1/total and adapts with Update.
#ifndef TKA_CODEC_BIT_MODEL_H
#define TKA_CODEC_BIT_MODEL_H

#include <stdint.h>

#include "codec/range_decoder.h"

namespace tka {

class BitModel {
 public:
  BitModel() : f0(0), f1(0), increment(0), total(0), limit(0) {}

  // False for an increment of 0 (the model would have no total to divide by).
  bool Create(uint32_t bitIncrement, uint32_t totalLimit);
  void Reset() {
    f0 = f1 = increment;
    total = 2 * increment;
  }
  // Adapts to a coded bit. The total grows after damaged data too (bit 2 here), as the decoder's does.
  void Update(uint32_t bit) {
    if (bit == 0) {
      f0 += increment;
    } else if (bit == 1) {
      f1 += increment;
    }
    total += increment;
    if (total > limit) {
      f0 -= f0 >> 1;
      f1 -= f1 >> 1;
      total = f0 + f1;
    }
  }
  // The next bit; BadData and 0 when the value lies beyond both frequencies. Any coder with Low, Code,
  // Range, Unit, Decode and Fail serves (RangeDecoder, or a copy a hot loop holds in registers). With
  // r = Range / total, the value (Code - Low) / r lies below f < total exactly when Code - Low < f * r
  // (f * r <= Range, no overflow; for r = 0 neither holds, as the value is then taken as the total):
  // one division instead of two.
  template <class Coder>
  TKA_HOT_INLINE uint32_t DecodeBit(Coder& decoder) {
    const uint32_t r = decoder.Unit(total);
    decoder.Range = r;
    const uint32_t value = decoder.Code - decoder.Low;
    uint32_t bit;
    if (value < f0 * r) {
      decoder.Decode(0, f0);
      bit = 0;
    } else if (value < (f0 + f1) * r) {
      decoder.Decode(f0, f1);
      bit = 1;
    } else {
      decoder.Fail();
      Update(2);
      return 0;
    }
    Update(bit);
    return bit;
  }

  uint32_t f0;
  uint32_t f1;
  uint32_t increment;
  uint32_t total;
  uint32_t limit;
};

}  // namespace tka

#endif
