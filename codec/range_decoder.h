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

namespace tka {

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
