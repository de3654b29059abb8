// Adaptive delta coding of bytes or 16-bit values on one to four interleaved channels. Each channel counts,
// for every predictor distance, how many distinct values that distance would have stored, and moves to
// the distance with the fewest at decision points that grow apart while the choice holds.
//
// The same state serves the output stream (ResetStream/ApplyStream, kept from chunk to chunk) and the
// multimedia blocks of the LZ methods (DecodeBlock, reset per block). The Encode* calls mirror the decode
// calls step for step, so the packer adapts exactly as the decoder does.
#ifndef TKA_CODEC_BLOCK_FILTER_H
#define TKA_CODEC_BLOCK_FILTER_H

#include <stdint.h>

namespace tka {

struct DeltaChannel {
  // Byte mode: H0 (raw) and H1..H8 (distances). 16-bit mode: 0..2 high bytes, 3..5 low bytes.
  uint32_t histograms[9][256];
  uint8_t history[8];   // byte mode, history[0] = most recent output byte
  uint16_t wide[3];     // 16-bit mode, wide[0] = most recent output value
  uint32_t count;       // values processed since the reset
  uint32_t selector;    // current predictor choice
  uint32_t mask;        // decision period mask

  void Reset(uint32_t initialSelector, uint32_t initialMask);
};

class BlockFilter {
 public:
  static const uint32_t kChannels = 4;

  // Output-stream kinds of the filter header.
  enum Kind : uint32_t {
    kBytes = 0,       // byte deltas, `channels` interleaved channels, four distances
    kWords = 1,       // 16-bit little-endian deltas, one channel
    kWideBytes = 2,   // byte deltas, one channel, eight distances
  };

  BlockFilter();

  void ResetStream(uint32_t streamKind);
  void ApplyStream(uint8_t* bytes, uint32_t length);   // in place, stored -> plain
  void EncodeStream(uint8_t* bytes, uint32_t length);  // in place, plain -> stored

  // A multimedia block: mode 0 = byte deltas over `blockChannels` (1-4), mode 1 = 16-bit deltas;
  // `initialSelector` is the block header's predictor choice. False (nothing changed) for a mode,
  // selector or channel count no packer writes: the caller treats the block as damaged.
  bool DecodeBlock(uint32_t mode, uint32_t initialSelector, uint32_t blockChannels, uint8_t* bytes,
                   uint32_t length);
  bool EncodeBlock(uint32_t mode, uint32_t initialSelector, uint32_t blockChannels, uint8_t* bytes,
                   uint32_t length);

  uint32_t kind;      // from the filter header
  uint32_t channels;  // from the filter header, used by kind 0
  DeltaChannel channel[kChannels];

 private:
  template <bool kEncode>
  void Run(uint32_t runKind, uint32_t runChannels, uint8_t* bytes, uint32_t length);
  template <bool kEncode>
  bool Block(uint32_t mode, uint32_t initialSelector, uint32_t blockChannels, uint8_t* bytes,
             uint32_t length);
};

}  // namespace tka

#endif
