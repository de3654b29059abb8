// The header at the start of an entry's packed data that announces its output filters, read byte by byte
// through the bit reader: a flags word, then the BlockFilter and PixelPredictor parameters it announces.
#ifndef TKA_CODEC_FILTER_HEADER_H
#define TKA_CODEC_FILTER_HEADER_H

#include <stdint.h>

#include "codec/output_filter_set.h"
#include "codec/output_stage.h"
#include "codec/packed_input.h"

namespace tka {

struct FilterHeader {
  static const uint32_t kBlockBytes = 6;
  static const uint32_t kPixelBytes = 17;

  uint32_t flags;          // FilterFlag bits; others unused
  uint32_t blockKind;      // flag 4: BlockFilter::Kind
  uint32_t blockChannels;  // flag 4: interleaved channels of kind 0
  uint32_t blockStart;     // flag 4: output offset at which the filter starts
  uint32_t pixelStart;     // flag 8: output offset at which the predictor starts
  uint32_t width;          // flag 8: pixels per row
  uint32_t step;           // flag 8: initial and shortest decision interval
  uint32_t maxInterval;    // flag 8: longest decision interval
  uint32_t grow;           // flag 8: 1 = the interval may grow

  // Reads the header at the decoder's bit position and installs it: stream filter flags, the stage's
  // bookkeeping, the start state of `filters` (the set the stage is bound to). Call after the stage's
  // ResetEntry. Stops early when the host already holds a result; a pixel row width of 0 or one too
  // wide for a 32-bit stride is damaged data (BadData).
  static void Read(PackedInput& input, OutputStage& stage, OutputFilterSet& filters);

  // Only the parsing: false when the host held a result before the last byte was read.
  bool Parse(PackedInput& input, const DecodeHost& host);
};

}  // namespace tka

#endif
