// The decoder of methods 1-4: LZ77 over a sliding window of 32 KiB to 1 GiB, coded in blocks with
// canonical prefix codes. One decoder serves all four method numbers and lives for a whole run, so that a
// solid entry continues the window of the entry before it.
//
// Per entry: [filter header] then blocks until the unpacked size is produced (no end symbol). A block
// starts with one bit: 0 = normal block (tables, then blockLeft symbols), 1 = multimedia block (raw bytes,
// range coded per channel, delta filtered).
#ifndef TKA_CODEC_LZ_DECODER_H
#define TKA_CODEC_LZ_DECODER_H

#include <stdint.h>

#include "codec/block_filter.h"
#include "codec/decode_host.h"
#include "codec/frequency_model.h"
#include "codec/lz_format.h"
#include "codec/lz_window.h"
#include "codec/method_dispatch.h"
#include "codec/output_filter_set.h"
#include "codec/output_stage.h"
#include "codec/packed_input.h"
#include "codec/prefix_code.h"
#include "codec/range_decoder.h"

namespace tka {

class LzDecoder : public EntryDecoder {
 public:
  LzDecoder(DecodeHost* host, PackedInput* input);
  ~LzDecoder() override;
  bool Create();  // the tables and their arrays; false when out of memory

  DecodeStatus Decode(const EntryParams& entry) override;
  void DecodeEntry(uint32_t filterHeader, bool solid, uint32_t windowSize);

 private:
  bool StartEntry(uint32_t filterHeader, bool solid, uint32_t windowSize);
  bool ReadBlockHeader();
  bool ReadNormalHeader();
  bool ReadMultimediaBlock();
  bool ReadPreCode();
  bool ReadByPreCode(PrefixCode& code);
  bool ReadByDelta(PrefixCode& code);
  void DecodeSymbols();

  DecodeHost* host;
  PackedInput* input;
  OutputFilterSet filters;
  LzWindow window;

  // The multimedia block unit: its own range decoder, per-channel models and delta filter.
  RangeDecoder mediaRange;
  InlineFrequencyModel<kLzMediaSymbols> mediaModels[kLzMediaChannels];
  BlockFilter mediaFilter;

  PrefixCode preCode;
  PrefixCode mainCode1;
  PrefixCode mainCode2;
  PrefixCode repLengthCode;
  PrefixCode distanceCode;
  PrefixCode lowBitsCode;

  LzDistanceSlots slots;  // the current window's table

  uint32_t rep[4];
  uint32_t lastRepLength;
  uint32_t lastRepDistance;
  uint32_t lastDistance;
  uint32_t blockLeft;
  bool twoTables;
  bool lowBits;
  uint32_t threshold;
  uint32_t previousSymbol;
};

}  // namespace tka

#endif
