// 256 byte models, the one used for a byte chosen by a context byte the caller supplies. All of them live
// inside the object (some 700 KiB): a decoder that holds its ByteContextModels as members gets every
// model with its own single allocation.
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

  bool Create(uint32_t increment, uint32_t limit);  // false for an increment of 0
  void Reset();
  NibbleByteModel& Context(uint32_t context) { return models[context & (kContexts - 1)]; }
  template <class Coder>
  TKA_HOT_INLINE uint32_t DecodeByte(Coder& decoder, uint32_t context) {
    return Context(context).DecodeByte(decoder);
  }

  NibbleByteModel models[kContexts];
};

}  // namespace tka

#endif
