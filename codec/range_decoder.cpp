/*
 * Loads Code with the first four stream bytes and supplies the slower steps behind the inline
 * calls.
 */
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

uint32_t RangeDecoder::DirectBits(int n) { return DecodeDirectBits(*this, n); }

void RangeDecoder::NormalizeSlow() {
  // A Range shifted down to 0 ends here as BadData.
  if (!RenormalizeRange(Low, Code, Range, [this]() { return NextByte(); })) Fail();
}

}  // namespace tka
