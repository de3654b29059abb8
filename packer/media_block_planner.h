// The planner of the multimedia blocks inside methods 1-4 (the multimedia method is a format of its own):
// runs of sample-like bytes coded by the block filter and per-channel adaptive models under the range
// coder instead of by LZ steps. The planner says where they pay.
//
// Where the planner looks: the sample data of a PCM WAV file (8 or 16 bits, one to four channels for
// 8 bits, one or two for 16), found by its header; from level 2 on also headerless stretches whose
// statistics say that a delta coder clearly beats LZ on them. Long repeats and silence are left to
// normal blocks at every level; pauses in 8-bit samples (silence under dither) get blocks of their own.
// Level 1 codes the rest of a WAV file's samples in blocks of one shape.
// From level 2 on each block's mode, channels and first predictor are chosen by pricing the shapes on
// the block's own bytes (more shapes at higher levels, and from level 3 a block may start one byte
// later), 8-bit copies with samples a step off are left to normal blocks too, and a block is kept only
// where its price beats an estimate of what normal blocks would spend on the same bytes.
//
// Sample data is transformed once: the packer's filter choice (DetectFilters) gives no block filter to
// sample data this planner weighs, so a detected filter header and multimedia blocks never transform
// the same bytes. The planner cannot see a filter that a caller forces; keeping the two apart is then
// the caller's part.
//
// Dependencies: BitWriter, RangeEncoder, codec/block_filter.h, codec/frequency_model.h, codec/lz_format.h.
// Interface: PlanMultimedia over an entry, then WriteMultimediaBlock for each range in order, between
// the normal blocks of the bytes around it.
#ifndef TKA_PACKER_MEDIA_BLOCK_PLANNER_H
#define TKA_PACKER_MEDIA_BLOCK_PLANNER_H

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "packer/bit_writer.h"

namespace tka {

struct MultimediaRange {
  size_t offset;            // from the entry's first byte
  uint32_t count;           // 1..32767; never crosses the end of the decoder's window
  uint32_t mode;            // 0 byte deltas, 1 16-bit deltas
  uint32_t selector;        // the block filter's first predictor, 0..4 (mode 0) or 0..2 (mode 1)
  uint32_t filterChannels;  // 1..4
  uint32_t modelChannels;   // 1..4
};

// Interleaved PCM samples inside a file.
struct SampleLayout {
  uint64_t offset;          // first sample byte
  uint64_t size;            // sample bytes, whole frames, clipped to the file
  uint32_t bytesPerSample;  // 1 (unsigned 8-bit) or 2 (signed 16-bit little-endian)
  uint32_t channels;        // 1..4
};

// The sample data of a RIFF WAVE file with PCM samples of 8 or 16 bits; false for anything else.
bool FindWaveSamples(const uint8_t* data, size_t size, SampleLayout* layout);

// Whether the planner finds sample data here to weigh at all (a WAV file, or headerless runs); it may
// still leave all of it to normal blocks.
bool HasSampleData(const uint8_t* data, size_t size);

// Ranges of the entry, in order and without overlap, where multimedia blocks beat normal ones. The
// decoder's window position at the entry's first byte is windowPosition (0 unless solid).
std::vector<MultimediaRange> PlanMultimedia(uint32_t level, const uint8_t* entry, size_t size,
                                            uint32_t windowPosition, uint32_t windowSize);

// One whole multimedia block for entry[range.offset .. + range.count): header, range-coded groups and
// the plain remainder bytes.
void WriteMultimediaBlock(const uint8_t* entry, const MultimediaRange& range, BitWriter& writer);

// A rough estimate, in bits, of what normal blocks spend on data[from .. to) (matches reach back into
// data before from): literals at their order-0 entropy, long repeats at a flat price.
uint64_t EstimateNormalBlockBits(const uint8_t* data, size_t from, size_t to);

// What WriteMultimediaBlock would write for these bytes, in bits, to within the range coder's rounding.
uint64_t MultimediaBlockBits(const uint8_t* bytes, uint32_t count, uint32_t mode, uint32_t selector,
                             uint32_t filterChannels, uint32_t modelChannels);

}  // namespace tka

#endif
