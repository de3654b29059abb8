/*
 * Sets up and resets the 17 models as one; Create stops at the first model that refuses its
 * parameters.
 */
#include "codec/nibble_byte_model.h"

namespace tka {

bool NibbleByteModel::Create(uint32_t increment, uint32_t limit) {
  for (uint32_t i = 0; i < kModels; ++i) {
    if (!models[i].Create(kSymbols, increment, limit)) return false;
  }
  return true;
}

void NibbleByteModel::Reset() {
  for (uint32_t i = 0; i < kModels; ++i) models[i].Reset();
}

}  // namespace tka
