// The decoder of method 5 (multimedia): sample data between a raw prefix and a raw suffix. It writes and
// checksums its own output (no filter header, no output stage); the entry's CRC covers the 18 header bytes
// first, which are not written.
//
// 8-bit samples: one range-coded stretch of residuals, each channel with its predictor selector and byte
// model (two channels share one chain of contexts). 16-bit samples: blocks of up to 4608 samples per
// channel, each channel rebuilt from its own predictor and residuals, two channels perhaps decorrelated.
// One decoder serves a whole run; its channel slots are made on first use and kept.
#ifndef TKA_CODEC_MULTIMEDIA_DECODER_H
#define TKA_CODEC_MULTIMEDIA_DECODER_H

#include <stdint.h>

#include "codec/byte_context_model.h"
#include "codec/decode_host.h"
#include "codec/held_range.h"
#include "codec/method_dispatch.h"
#include "codec/multimedia_format.h"
#include "codec/packed_input.h"
#include "codec/range_decoder.h"

namespace tka {

// One channel of a 16-bit block.
struct ChannelBlock {
  uint32_t linear;      // predictor kind: 0 fixed, 1 linear
  uint32_t fixedIndex;  // 0..4
  uint32_t order;       // 1..32
  uint32_t shift;       // 0..15
  uint32_t preFilter;
  int32_t coefficients[kMediaMaxOrder];
  int32_t residuals[kMediaBlockSamples];
  // The rebuilt samples behind kMediaMaxOrder zeros, the values before the block that the fixed
  // predictors see.
  int32_t rebuilt[kMediaMaxOrder + kMediaBlockSamples];

  int32_t* Samples() { return rebuilt + kMediaMaxOrder; }
};

// One channel of 8-bit data.
struct ByteChannel {
  SampleSelector selector;
  ByteContextModel model;
};

// Rebuilds n samples of a channel block from its residuals (the block's predictor, which the reader has
// checked), into Samples(); the zeros before them must be in place.
void RebuildChannel(ChannelBlock& block, uint32_t n);

// The totals the 8-bit models divide by stay within their limit.
constexpr uint32_t kMediaReciprocals = kMediaModelLimit + 1;

class MultimediaDecoder : public EntryDecoder {
 public:
  MultimediaDecoder(DecodeHost* host, PackedInput* input);
  ~MultimediaDecoder() override;
  bool Create();  // the output buffer; false when out of memory

  DecodeStatus Decode(const EntryParams& entry) override;

 private:
  bool CopyRaw(int32_t length);            // prefix or suffix; false when the result is set
  bool SetUp(const MediaHeader& header);   // channel slots and buffer for the entry
  void DecodeBytes(const MediaHeader& header);
  template <class Coder>
  void DecodeByteRun(Coder& coder, uint32_t channels, bool pairs, uint32_t count);
  void DecodeBlocks(const MediaHeader& header);
  bool ReadChannel(ChannelBlock& block, uint32_t n);  // false: damaged data (the result is set)
  bool ReadResiduals(int32_t* residuals, uint32_t n, bool adaptive, uint32_t k);
  void Flush();  // writes the gathered bytes, counts them and reports progress

  DecodeHost* host;
  PackedInput* input;
  RangeDecoder range;
  uint8_t* buffer;
  uint32_t bufferSize;  // bytes
  uint32_t filled;      // bytes gathered
  ChannelBlock* blocks[kMediaMaxChannels];
  ByteChannel* byteChannels[kMediaMaxChannels];
#if TKA_RANGE_RECIPROCALS && !defined(__OPTIMIZE_SIZE__)
  uint64_t reciprocals[kMediaReciprocals];
#endif
};

}  // namespace tka

#endif
