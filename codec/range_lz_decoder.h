// The decoder of method 7: LZ77 over a sliding window of 32 KiB to 1 GiB in which every decision,
// literal, length and distance is coded with adaptive models over one range decoder that runs through the
// whole entry. The models are chosen by the kinds of the last two steps, by the entry position's low two
// bits and, for literals, by a context byte. One decoder lives for a whole run: a solid entry continues
// the window and the model statistics of the entry before it.
//
// Per entry: [filter header] then the range-coded stretch (four start bytes, then steps until the
// unpacked size is made; there is no end symbol).
#ifndef TKA_CODEC_RANGE_LZ_DECODER_H
#define TKA_CODEC_RANGE_LZ_DECODER_H

#include <stdint.h>

#include "codec/decode_host.h"
#include "codec/held_range.h"
#include "codec/lz_window.h"
#include "codec/method_dispatch.h"
#include "codec/output_filter_set.h"
#include "codec/packed_input.h"
#include "codec/range_decoder.h"
#include "codec/range_lz_models.h"

namespace tka {

// The step loop divides by the models' totals through reciprocals (see held_range.h) where the compiler has
// a 128-bit product: every total of the method's models is below the table's end (the largest limit plus
// its increment).
constexpr uint32_t kRlzReciprocals = 1040;

class RangeLzDecoder : public EntryDecoder {
 public:
  RangeLzDecoder(DecodeHost* host, PackedInput* input);
  ~RangeLzDecoder() override;
  bool Create();  // the models; false only for a broken parameter

  DecodeStatus Decode(const EntryParams& entry) override;
  void DecodeEntry(uint32_t filterHeader, bool solid, uint32_t windowSize);

 private:
  bool StartEntry(uint32_t filterHeader, bool solid, uint32_t windowSize);
  void DecodeSteps();

  DecodeHost* host;
  PackedInput* input;
  OutputFilterSet filters;
  LzWindow window;
  RangeDecoder range;
  RangeLzModels models;

  bool started;
  // Bytes of the window that this run wrote since the last non-solid start, at most its size: no
  // distance may reach past them.
  uint32_t held;
  uint32_t rep[kRlzRepHistory];  // raw distances, most recent first
  uint32_t state;
  uint32_t prevState;
  uint32_t contextByte;
  uint32_t lastRepLength;
  uint32_t lastRepDistance;  // raw
  uint32_t distance;         // of the last copy: a short repeat copies from there
  uint64_t entryPosition;
#if TKA_RANGE_RECIPROCALS
  uint64_t reciprocals[kRlzReciprocals];  // by total, from 2
#endif
};

}  // namespace tka

#endif
