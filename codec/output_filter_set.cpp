/*
 * Forwards the stage's virtual filter calls: two go to filter objects held as members, the third
 * to a free function working on the caller's StreamState.
 */
#include "codec/output_filter_set.h"

#include "codec/call_transform.h"

namespace tka {

void OutputFilterSet::ApplyBlockFilter(uint8_t* bytes, uint32_t length) { block.ApplyStream(bytes, length); }

void OutputFilterSet::ApplyPixelPredictor(const uint8_t* source, uint8_t* destination, uint32_t length) {
  pixel.Apply(source, destination, length);
}

void OutputFilterSet::ApplyCallTransform(uint8_t* bytes, uint32_t length, StreamState* stream) {
  CallTransform(bytes, length, stream);
}

}  // namespace tka
