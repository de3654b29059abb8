// The adaptive models of method 7, all inside one object: the decoder holds them as a member (its one
// allocation) and the packer drives the same set through its range encoder, so both sides adapt alike.
//
// Dependencies: BitModel, FrequencyModel, ByteContextModel, the format constants.
#ifndef TKA_CODEC_RANGE_LZ_MODELS_H
#define TKA_CODEC_RANGE_LZ_MODELS_H

#include <stdint.h>

#include "codec/bit_model.h"
#include "codec/byte_context_model.h"
#include "codec/frequency_model.h"
#include "codec/range_lz_format.h"

namespace tka {

struct RangeLzModels {
  // One length's models: the slot model of a state and that state's offset models, slots 2-8.
  struct LengthModels {
    InlineFrequencyModel<kRlzLengthSlots> slot[kRlzStates];
    FrequencyModel offset[kRlzStates][kRlzOffsetSlots];
    uint32_t offsetWords[kRlzStates * kRlzOffsetWordsPerState];

    bool Create();
    void Reset();
  };

  bool Create();  // false only for a broken parameter
  void Reset();   // the start of a non-solid entry

  BitModel isMatch[kRlzIsMatchModels];
  BitModel isRep[kRlzIsRepModels];
  ByteContextModel literalsA;  // after a literal
  ByteContextModel literalsB;  // after a match of any kind
  InlineFrequencyModel<kRlzRepKinds> repKind[kRlzStates];
  LengthModels matchLength;
  LengthModels repLength;
  InlineFrequencyModel<kRlzDistanceSlots> distanceSlot[kRlzLengthClasses];
  InlineFrequencyModel<kRlzLowBitsSymbols> distanceLowBits;
};

}  // namespace tka

#endif
