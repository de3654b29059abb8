// The filter states a decoder owns beside its OutputStage: the output stream's BlockFilter and
// PixelPredictor, and the call-address transform, in the form the stage calls them.
#ifndef TKA_CODEC_OUTPUT_FILTER_SET_H
#define TKA_CODEC_OUTPUT_FILTER_SET_H

#include <stdint.h>

#include "codec/block_filter.h"
#include "codec/output_stage.h"
#include "codec/pixel_predictor.h"

namespace tka {

class OutputFilterSet : public OutputFilters {
 public:
  void ApplyBlockFilter(uint8_t* bytes, uint32_t length) override;
  void ApplyPixelPredictor(const uint8_t* source, uint8_t* destination, uint32_t length) override;
  void ApplyCallTransform(uint8_t* bytes, uint32_t length, StreamState* stream) override;

  BlockFilter block;
  PixelPredictor pixel;
};

}  // namespace tka

#endif
