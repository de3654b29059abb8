// The carry-less range decoder shared by the range-coded methods (top 2^24, bottom 2^16). Its bytes come
// from the bit reader, eight bits at a time, so a range-coded stretch needs no byte alignment.
//
// Dependencies: PackedInput (bytes), DecodeHost (the result code that receives BadData).
// Interface: Start at every new range-coded stretch; the models divide Range by their total (Scale) and
// then call Decode; DirectBits for bits of equal probability.
#ifndef TKA_CODEC_RANGE_DECODER_H
#define TKA_CODEC_RANGE_DECODER_H

#include <stdint.h>

#include "codec/decode_host.h"
#include "codec/packed_input.h"
#include "platform/result_code.h"

// The decoding steps of the coder and the models are forced inline into a decoder's loop, so that a coder
// held in local variables stays in registers. The size-optimised stub leaves the choice to the compiler
// (TKA_HOT_INLINE), or keeps one shared copy of the larger pieces (TKA_HOT_SHARED).
#if defined(__GNUC__) && !defined(__OPTIMIZE_SIZE__)
#define TKA_HOT_INLINE inline __attribute__((always_inline))
#define TKA_HOT_SHARED inline __attribute__((always_inline))
#elif defined(__GNUC__)
#define TKA_HOT_INLINE inline
#define TKA_HOT_SHARED inline __attribute__((noinline))
#else
#define TKA_HOT_INLINE inline
#define TKA_HOT_SHARED inline
#endif

namespace tka {

// The renormalisation once the fast test has failed, over any supplier of the next stream byte: shared by
// RangeDecoder and by decoders that hold a coder in local variables. False when Range was left at 0 by a
// damaged step (shifting it would never end): damaged data.
template <class NextByte>
TKA_HOT_INLINE bool RenormalizeRange(uint32_t& low, uint32_t& code, uint32_t& range, NextByte next) {
  const uint32_t top = 1u << 24;
  const uint32_t bottom = 1u << 16;
  for (;;) {
    if ((low ^ (low + range)) >= top) {
      if (range >= bottom) return true;
      // The top byte cannot settle before Range runs out: shrink Range to end on the next 2^16 boundary,
      // which settles it without a carry.
      range = (0u - low) & (bottom - 1);
    }
    code = (code << 8) | next();
    low <<= 8;
    range <<= 8;
    if (range == 0) return false;
  }
}

// n bits of equal probability, first bit most significant, with any coder that has Low, Code, Range,
// Normalize and Fail (RangeDecoder, or a copy a hot loop holds in registers). Halving Range makes each bit
// a model of two equal symbols: the value is 0 below the new Range, 1 below twice it, and damaged data
// past that (also with a Range halved down to 0), which reads as 0 bits from there on. The comparisons
// give what dividing (Code - Low) by the new Range would (twice it still fits in 32 bits).
template <class Coder>
TKA_HOT_INLINE uint32_t DecodeDirectBits(Coder& coder, int n) {
  uint32_t result = 0;
  for (; n > 0; --n) {
    const uint32_t half = coder.Range >> 1;
    coder.Range = half;
    const uint32_t value = coder.Code - coder.Low;
    if (value >= 2 * half) {
      coder.Fail();
      return 0;
    }
    const uint32_t b = value >= half ? 1u : 0u;
    coder.Low += half & (0u - b);
    coder.Normalize();
    result = (result << 1) | b;
  }
  return result;
}

class RangeDecoder {
 public:
  static const uint32_t kTop = 1u << 24;
  static const uint32_t kBottom = 1u << 16;

  RangeDecoder(PackedInput* packedInput, DecodeHost* decodeHost);

  void Start();
  void Normalize() {
    // Most calls find the top byte still undecided and Range large enough: one test.
    if ((Low ^ (Low + Range)) >= kTop && Range >= kBottom) return;
    NormalizeSlow();
  }
  // The caller has already divided Range by its total.
  void Decode(uint32_t start, uint32_t size) {
    Low += start * Range;
    Range = size * Range;
    Normalize();
  }
  // As Decode without the normalisation, which the caller does itself.
  void Remove(uint32_t low, uint32_t high) {
    Low += low * Range;
    Range = (high - low) * Range;
  }
  // Range / total: the width of one unit of a model's total.
  uint32_t Unit(uint32_t total) const { return Range / total; }
  // Range /= total and the value the code stands for in units of the new Range; total when Range has
  // been divided down to 0. A value >= total is damaged data.
  uint32_t Scale(uint32_t total) {
    Range /= total;
    return Range == 0 ? total : (Code - Low) / Range;
  }
  uint32_t DirectBits(int n);  // n bits of equal probability, first bit most significant; 0 for n <= 0
  void Fail() { host->result = BadData; }

  uint32_t Low;
  uint32_t Code;
  uint32_t Range;

 private:
  void NormalizeSlow();
  uint32_t NextByte() { return input->ReadBits(8); }

  PackedInput* input;
  DecodeHost* host;
};

}  // namespace tka

#endif
