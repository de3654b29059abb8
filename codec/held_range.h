// A range decoder held in local variables by a hot loop, and the reciprocals that turn its divisions by a
// model's total into multiplications.
//
// Where the compiler has a 128-bit product (64-bit targets): for a 32-bit Range and 2 <= t < 2^32, with
// M = floor(2^64 / t) + 1 (2^64 / t for a power of two), the top 64 bits of M * Range are exactly
// Range / t, since the error of M times Range stays below 1 / t. Elsewhere (the stub) plain division.
#ifndef TKA_CODEC_HELD_RANGE_H
#define TKA_CODEC_HELD_RANGE_H

#include <stdint.h>

#include "codec/decode_host.h"
#include "codec/packed_input.h"
#include "codec/range_decoder.h"
#include "platform/result_code.h"

#if defined(__SIZEOF_INT128__)
#define TKA_RANGE_RECIPROCALS 1
#else
#define TKA_RANGE_RECIPROCALS 0
#endif

namespace tka {

// table[t] for 2 <= t < count: floor(2^64 / t) rounded up (2^64 / t itself for a power of two); from t = 2,
// as 2^64 does not fit. table[0] and table[1] are 0.
inline void FillReciprocals(uint64_t* table, uint32_t count) {
  for (uint32_t t = 2; t < count; ++t) table[t] = ~static_cast<uint64_t>(0) / t + 1;
  table[0] = table[1] = 0;
}

// The range decoder and the input's bit position in local variables for a decoder's symbol loop: the
// loop's stores (a window's bytes, the models' counters) would otherwise force Low, Code, Range and the
// input's fields back to memory at every symbol. The arithmetic is RangeDecoder's; a refill goes through
// the input itself. Totals from 2 up to kReciprocals - 1 are divided through the table of reciprocals
// (null where the build has none), any other as usual.
template <uint32_t kReciprocals>
struct HeldRange {
  uint32_t Low;
  uint32_t Code;
  uint32_t Range;
  BitCursor bits;
  PackedInput* input;
  DecodeHost* host;
#if TKA_RANGE_RECIPROCALS
  const uint64_t* reciprocals;
#endif

  HeldRange(const RangeDecoder& range, PackedInput* packedInput, DecodeHost* owner, const uint64_t* table)
      : Low(range.Low), Code(range.Code), Range(range.Range), input(packedInput), host(owner) {
#if TKA_RANGE_RECIPROCALS
    reciprocals = table;
#else
    (void)table;
#endif
    bits.Load(*input);
  }
  void Store(RangeDecoder& range) const {
    range.Low = Low;
    range.Code = Code;
    range.Range = Range;
    bits.Store(*input);
  }
  TKA_HOT_INLINE uint32_t NextByte() {
    const uint32_t byte = bits.Peek(8);
    if (!bits.Skip(8)) {
      bits.Store(*input);
      input->SkipBits(0);  // the refill
      bits.Load(*input);
    }
    return byte;
  }
  TKA_HOT_INLINE void Normalize() {
    if ((Low ^ (Low + Range)) >= RangeDecoder::kTop && Range >= RangeDecoder::kBottom) return;
    if (!RenormalizeRange(Low, Code, Range, [this]() { return NextByte(); })) Fail();
  }
  TKA_HOT_INLINE uint32_t Unit(uint32_t total) const {
#if TKA_RANGE_RECIPROCALS
    if (total - 2 < kReciprocals - 2) {
      return static_cast<uint32_t>((static_cast<unsigned __int128>(reciprocals[total]) * Range) >> 64);
    }
#endif
    return Range / total;
  }
  TKA_HOT_INLINE uint32_t Scale(uint32_t total) {
    Range = Unit(total);
    return Range == 0 ? total : (Code - Low) / Range;
  }
  TKA_HOT_INLINE void Decode(uint32_t start, uint32_t size) {
    Low += start * Range;
    Range = size * Range;
    Normalize();
  }
  TKA_HOT_INLINE uint32_t DirectBits(int n) { return DecodeDirectBits(*this, n); }
  void Fail() { host->result = BadData; }
};

}  // namespace tka

#endif
