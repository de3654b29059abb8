// The output filters and call-address transform between the LZ and PPM decoders and DecodeHost::Deliver. Also the window flush of the LZ methods, whose chunk boundaries are part of the format
// (the filters restart their grouping at every chunk).
#ifndef TKA_CODEC_OUTPUT_STAGE_H
#define TKA_CODEC_OUTPUT_STAGE_H

#include <stdint.h>

#include "codec/decode_host.h"

namespace tka {

// The filters a FilterHeader can announce (OutputFilterSet, bound by FilterHeader::Read). A stage
// without them reports an entry that needs one as NotSupported rather than delivering filtered bytes.
class OutputFilters {
 public:
  virtual ~OutputFilters() {}
  virtual void ApplyBlockFilter(uint8_t* bytes, uint32_t length) = 0;  // flag 4, in place
  virtual void ApplyPixelPredictor(const uint8_t* source, uint8_t* destination, uint32_t length) = 0;  // 8
  virtual void ApplyCallTransform(uint8_t* bytes, uint32_t length, StreamState* stream) = 0;  // flag 2
};

enum FilterFlag : uint32_t {
  kFilterCallTransform = 2,
  kFilterBlock = 4,
  kFilterPixel = 8,
};

class OutputStage {
 public:
  // filters: the decoder's filter set, bound for the stage's life; null for a stage without them.
  explicit OutputStage(DecodeHost* host, OutputFilters* filters = nullptr);
  ~OutputStage();
  bool Create(uint32_t bufferSize);  // the output buffer, as large as the decoder's window
  void ResetEntry();                 // no filter announced

  void WriteChunk(const uint8_t* source, uint32_t length);
  // Hands window bytes produced since the last flush (flushMark .. position) to WriteChunk.
  void FlushWindow(const uint8_t* window, uint32_t windowSize, uint32_t position, uint32_t* flushMark);

  DecodeHost* host;
  uint8_t* out;
  uint32_t outSize;
  OutputFilters* filters;  // not owned; may be null
  bool filterActive;       // a filter of flag 4 or 8 was announced
  bool filterPending;      // its start offset has not been reached yet
  int32_t filterStart;
  int32_t bytesSeen;
};

}  // namespace tka

#endif
