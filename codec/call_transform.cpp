#include "codec/call_transform.h"

namespace tka {

void CallTransform(uint8_t* bytes, uint32_t length, StreamState* stream) {
  uint32_t position = stream->callPosition;
  stream->callPosition = position + length;
  if (length < kCallMinChunk) return;
  // The last seven bytes are never examined, so an operand never straddles two chunks.
  for (uint32_t i = 0; i < length - 7; ++i) {
    if (bytes[i] != 0xE8) continue;
    uint8_t* operand = bytes + i + 1;
    uint32_t stored = operand[0] | (operand[1] << 8) | (operand[2] << 16) | (static_cast<uint32_t>(operand[3]) << 24);
    uint32_t value = CallOperandDecode(stored, position + i, stream->callLimit);
    operand[0] = static_cast<uint8_t>(value);
    operand[1] = static_cast<uint8_t>(value >> 8);
    operand[2] = static_cast<uint8_t>(value >> 16);
    operand[3] = static_cast<uint8_t>(value >> 24);
    i += 4;
  }
}

}  // namespace tka
