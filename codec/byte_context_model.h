// 256 byte models, the one used for a byte chosen by a context byte the caller supplies.
//
// Dependencies: NibbleByteModel.
#ifndef TKA_CODEC_BYTE_CONTEXT_MODEL_H
#define TKA_CODEC_BYTE_CONTEXT_MODEL_H

#include <stdint.h>

#include "codec/nibble_byte_model.h"
#include "codec/range_decoder.h"

namespace tka {

class ByteContextModel {
 public:
  static const uint32_t kContexts = 256;

  ByteContextModel() : models(nullptr) {}
  ~ByteContextModel();
  ByteContextModel(const ByteContextModel&) = delete;
  ByteContextModel& operator=(const ByteContextModel&) = delete;

  bool Create(uint32_t increment, uint32_t limit);  // false when out of memory
  void Reset();
  uint32_t DecodeByte(RangeDecoder& decoder, uint32_t context) {
    return models[context & 0xFF].DecodeByte(decoder);
  }

  NibbleByteModel* models;  // kContexts of them

 private:
  void Release();
};

}  // namespace tka

#endif
