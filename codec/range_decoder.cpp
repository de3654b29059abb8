#include "codec/range_decoder.h"

namespace tka {

RangeDecoder::RangeDecoder(PackedInput* packedInput, DecodeHost* decodeHost)
    : Low(0), Code(0), Range(0xFFFFFFFFu), input(packedInput), host(decodeHost) {}

void RangeDecoder::Start() {
  Low = 0;
  Code = 0;
  Range = 0xFFFFFFFFu;
  for (int i = 0; i < 4; ++i) Code = (Code << 8) | NextByte();
}

void RangeDecoder::NormalizeSlow() {
  for (;;) {
    if ((Low ^ (Low + Range)) >= kTop) {
      if (Range >= kBottom) return;
      // The top byte cannot settle before Range runs out: shrink Range to end on the next 2^16 boundary,
      // which settles it without a carry.
      Range = (0u - Low) & (kBottom - 1);
    }
    Code = (Code << 8) | NextByte();
    Low <<= 8;
    Range <<= 8;
    // Only a Range left at 0 by a damaged step can get here; shifting it would never end.
    if (Range == 0) {
      Fail();
      return;
    }
  }
}

uint32_t RangeDecoder::DirectBits(int n) {
  uint32_t result = 0;
  for (; n > 0; --n) {
    Range >>= 1;
    // Like a model of two equal symbols: a value past both (or a Range divided down to 0 by a damaged
    // step) is damaged data, and the bits read as 0.
    uint32_t b = Range == 0 ? 2 : (Code - Low) / Range;
    if (b > 1) {
      Fail();
      return 0;
    }
    Low += b * Range;
    Normalize();
    result = (result << 1) | b;
  }
  return result;
}

}  // namespace tka
