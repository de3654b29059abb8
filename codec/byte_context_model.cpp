/*
 * Sets up and resets the 256 models together; Create stops at the first model that refuses its
 * settings.
 */
#include "codec/byte_context_model.h"

namespace tka {

bool ByteContextModel::Create(uint32_t increment, uint32_t limit) {
  for (uint32_t i = 0; i < kContexts; ++i) {
    if (!models[i].Create(increment, limit)) return false;
  }
  return true;
}

void ByteContextModel::Reset() {
  for (uint32_t i = 0; i < kContexts; ++i) models[i].Reset();
}

}  // namespace tka
