// A byte coded as two 4-bit symbols: model 0 gives the high half, model 1 + high the low half. The 17
// models carry their arrays inside, so a NibbleByteModel allocates nothing.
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
  static const uint32_t kSymbols = 16;  // of each half
  static const uint32_t kModels = 1 + kSymbols;

  bool Create(uint32_t increment, uint32_t limit);  // false for an increment of 0
  void Reset();
  // The model of the high half, and the model of the low half after the given high half.
  FrequencyModel& High() { return models[0]; }
  FrequencyModel& Low(uint32_t high) { return models[1 + high]; }
  template <class Coder>
  TKA_HOT_INLINE uint32_t DecodeByte(Coder& decoder) {
    uint32_t high = High().DecodeSymbol(decoder);
    uint32_t low = Low(high).DecodeSymbol(decoder);
    return high * kSymbols + low;
  }

  InlineFrequencyModel<kSymbols> models[kModels];
};

}  // namespace tka

#endif
