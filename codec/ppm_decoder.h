// The decoder of method 6: one PPM model symbol per output byte over the shared range decoder. One decoder
// lives for a whole run, so that an entry may continue the model the entry before it left (KeepModel).
//
// Per entry: [filter header], the range coder's four start bytes, the stream parameters (KeepModel, and
// MaxOrder and MemoryMiB when it is 0), then one symbol per byte until the unpacked size is made; there is
// no end symbol. Bytes leave in blocks of kPpmBlockSize through the output stage, with progress per block.
#ifndef TKA_CODEC_PPM_DECODER_H
#define TKA_CODEC_PPM_DECODER_H

#include <stdint.h>

#include "codec/decode_host.h"
#include "codec/method_dispatch.h"
#include "codec/output_filter_set.h"
#include "codec/output_stage.h"
#include "codec/packed_input.h"
#include "codec/ppm_model.h"
#include "codec/range_decoder.h"

namespace tka {

const uint32_t kPpmBlockSize = 262144;

// A stream's parameters, read after the range coder's start: KeepModel, then MaxOrder and MemoryMiB when
// it is 0 (both 0 when the model is kept).
struct PpmStreamParams {
  bool keepModel;
  uint32_t maxOrder;
  uint32_t memoryMiB;
};
PpmStreamParams ReadPpmStreamParams(RangeDecoder& coder);

class PpmDecoder : public EntryDecoder {
 public:
  PpmDecoder(DecodeHost* host, PackedInput* input);
  ~PpmDecoder() override;
  bool Create();  // the decode and output buffers; false when out of memory

  DecodeStatus Decode(const EntryParams& entry) override;

 private:
  // Reads the stream parameters and starts or continues the model; kDecoded when symbols may follow.
  DecodeStatus StartStream();
  DecodeStatus DecodeBlocks();

  DecodeHost* host;
  PackedInput* input;
  OutputFilterSet filters;
  OutputStage stage;
  RangeDecoder range;
  PpmModel model;
  uint8_t* block;     // kPpmBlockSize decoded bytes
  bool modelPresent;  // a stream of this run started the model, and none has discarded it since
  bool escapedOut;    // the last entry ended with an escape out of order 0: a new start must follow
};

}  // namespace tka

#endif
