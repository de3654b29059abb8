// The packer's side of the output filters: the filter header's bytes, and the forward transforms that
// the decoder's OutputStage undoes. The decoder restarts each filter's grouping at every chunk it
// flushes, so the forward pass must see exactly the decoder's chunks: EncodeChunk takes them one by
// one, EncodeFilters cuts an LZ entry the way its window flushes will.
//
// Dependencies: codec/filter_header.h (the field set), codec/block_filter.h and codec/pixel_predictor.h
// (shared adaptation), codec/call_transform.h (the operand mapping).
#ifndef TKA_PACKER_FILTER_FORWARD_H
#define TKA_PACKER_FILTER_FORWARD_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "codec/block_filter.h"
#include "codec/filter_header.h"
#include "codec/pixel_predictor.h"

namespace tka {

// The header's bytes in the order the bit reader yields them (each goes out as the next eight bits).
std::vector<uint8_t> WriteFilterHeader(const FilterHeader& header);

// In place over one chunk, advancing *position like the decoder. False when an operand has no stored
// form that decodes back to it (a call whose target is exactly the end of the data); the chunk is then
// partly rewritten and the entry must go without the transform.
bool CallTransformForward(uint8_t* bytes, uint32_t length, uint32_t* position, uint32_t limit);

class FilterEncoder {
 public:
  // `callLimit` = low 32 bits of the entry's unpacked size.
  void Start(const FilterHeader& header, uint32_t callLimit);
  // One decoder chunk: plain bytes in, the bytes to pack out (`stored` may not overlap `plain`).
  bool EncodeChunk(const uint8_t* plain, uint8_t* stored, uint32_t length);

 private:
  FilterHeader header_;
  bool active_ = false;
  bool pending_ = false;
  int32_t start_ = 0;
  int32_t seen_ = 0;
  uint32_t callPosition_ = 0;
  uint32_t callLimit_ = 0;
  BlockFilter block_;
  PixelPredictor pixel_;
  std::vector<uint8_t> scratch_;
};

// The whole data of an LZ entry: chunks of `firstChunk` bytes (the window size, or what a solid entry's
// first flush leaves of the window), then `windowSize` bytes, then the rest. False as EncodeChunk.
bool EncodeFilters(const FilterHeader& header, const uint8_t* data, size_t size, uint32_t firstChunk,
                   uint32_t windowSize, uint8_t* out);

}  // namespace tka

#endif
