// Per-entry sizes, CRC register and progress counters shared by the method dispatch and every decoder.
#ifndef TKA_CODEC_STREAM_STATE_H
#define TKA_CODEC_STREAM_STATE_H

#include <stdint.h>

namespace tka {

struct StreamState {
  uint32_t runningCrc;    // CRC-32 register over the bytes delivered so far; starts at 0xFFFFFFFF
  uint32_t lastChunk;     // bytes accounted by the latest progress step
  uint64_t bytesDone;     // bytes accounted for progress in this entry
  int64_t unpackedSize;   // the entry's unpacked size
  int64_t writeLeft;      // bytes FlushWindow may still deliver
  uint32_t filterFlags;   // flags word of the entry's FilterHeader; 0 without one
  uint32_t callPosition;  // output offset reached by the call-address transform
  uint32_t callLimit;     // low 32 bits of unpackedSize
};

}  // namespace tka

#endif
