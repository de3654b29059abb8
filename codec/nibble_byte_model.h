// A byte coded as two 4-bit symbols: model 0 gives the high half, model 1 + high the low half.
//
// Dependencies: FrequencyModel.
#ifndef TKA_CODEC_NIBBLE_BYTE_MODEL_H
#define TKA_CODEC_NIBBLE_BYTE_MODEL_H

#include <stdint.h>

#include "codec/frequency_model.h"
#include "codec/range_decoder.h"

namespace tka {

class NibbleByteModel {
 public:
  static const uint32_t kModels = 17;

  bool Create(uint32_t increment, uint32_t limit);  // false when out of memory
  void Reset();
  uint32_t DecodeByte(RangeDecoder& decoder) {
    uint32_t high = models[0].DecodeSymbol(decoder);
    uint32_t low = models[1 + high].DecodeSymbol(decoder);
    return high * 16 + low;
  }

  FrequencyModel models[kModels];
};

}  // namespace tka

#endif
