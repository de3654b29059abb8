#include "packer/multimedia_encoder.h"

namespace tka {

std::vector<MultimediaRange> PlanMultimedia(uint32_t level, const uint8_t* entry, size_t size,
                                            uint32_t windowPosition, uint32_t windowSize) {
  (void)level;
  (void)entry;
  (void)size;
  (void)windowPosition;
  (void)windowSize;
  return std::vector<MultimediaRange>();
}

void WriteMultimediaBlock(const uint8_t* entry, const MultimediaRange& range, BitWriter& writer) {
  (void)entry;
  (void)range;
  (void)writer;
}

}  // namespace tka
