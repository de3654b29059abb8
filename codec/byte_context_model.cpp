#include "codec/byte_context_model.h"

#include <new>

#include "platform/memory.h"

namespace tka {

ByteContextModel::~ByteContextModel() { Release(); }

void ByteContextModel::Release() {
  if (models == nullptr) return;
  for (uint32_t i = 0; i < kContexts; ++i) models[i].~NibbleByteModel();
  AlignedFree(models);
  models = nullptr;
}

bool ByteContextModel::Create(uint32_t increment, uint32_t limit) {
  Release();
  void* block = AlignedAlloc(kContexts * sizeof(NibbleByteModel));
  if (block == nullptr) return false;
  models = static_cast<NibbleByteModel*>(block);
  for (uint32_t i = 0; i < kContexts; ++i) new (&models[i]) NibbleByteModel();
  for (uint32_t i = 0; i < kContexts; ++i) {
    if (!models[i].Create(increment, limit)) return false;
  }
  return true;
}

void ByteContextModel::Reset() {
  for (uint32_t i = 0; i < kContexts; ++i) models[i].Reset();
}

}  // namespace tka
