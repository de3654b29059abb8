// Undoes the packer's rewrite of x86 call operands: the 32-bit operand after each E8 byte was turned
// from a displacement into an absolute target (offset in the file), which repeats far more often.
#ifndef TKA_CODEC_CALL_TRANSFORM_H
#define TKA_CODEC_CALL_TRANSFORM_H

#include <stdint.h>

#include "codec/stream_state.h"

namespace tka {

// Chunks shorter than this pass unchanged (the position still advances).
const uint32_t kCallMinChunk = 256;

// The displacement an operand stored at output offset `cur` stands for (`limit` = low 32 bits of the
// entry's unpacked size). Shared with the packer, which picks operands that map back to the original.
inline uint32_t CallOperandDecode(uint32_t stored, uint32_t cur, uint32_t limit) {
  int32_t a = static_cast<int32_t>(stored);
  if (stored == 0x80000000u || stored == 0x7FFFFFFFu) return stored;
  if (a > 0 && a < static_cast<int32_t>(limit)) return stored - cur;
  if (a < 0 && a > static_cast<int32_t>(0u - cur)) return stored + limit;
  return stored;
}

// In place over one chunk; uses and advances stream->callPosition, bounded by stream->callLimit.
void CallTransform(uint8_t* bytes, uint32_t length, StreamState* stream);

}  // namespace tka

#endif
