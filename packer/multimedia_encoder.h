// Multimedia blocks of methods 1-4: runs of sample-like bytes coded by the block filter and per-channel
// adaptive models under the range coder instead of by LZ steps. The planner says where they pay.
//
// Dependencies: BitWriter, RangeEncoder, codec/block_filter.h, codec/frequency_model.h.
// Interface: PlanMultimedia over an entry, then WriteMultimediaBlock for each range in order, between
// the normal blocks of the bytes around it.
#ifndef TKA_PACKER_MULTIMEDIA_ENCODER_H
#define TKA_PACKER_MULTIMEDIA_ENCODER_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "packer/bit_writer.h"

namespace tka {

struct MultimediaRange {
  size_t offset;            // from the entry's first byte
  uint32_t count;           // 1..32767; never crosses the end of the decoder's window
  uint32_t mode;            // 0 byte deltas, 1 16-bit deltas
  uint32_t selector;        // the block filter's first predictor, 0..7
  uint32_t filterChannels;  // 1..4
  uint32_t modelChannels;   // 1..4
};

// Ranges of the entry, in order and without overlap, where multimedia blocks beat normal ones. The
// decoder's window position at the entry's first byte is windowPosition (0 unless solid).
std::vector<MultimediaRange> PlanMultimedia(uint32_t level, const uint8_t* entry, size_t size,
                                            uint32_t windowPosition, uint32_t windowSize);

// One whole multimedia block for entry[range.offset .. + range.count): header, range-coded groups and
// the plain remainder bytes.
void WriteMultimediaBlock(const uint8_t* entry, const MultimediaRange& range, BitWriter& writer);

}  // namespace tka

#endif
