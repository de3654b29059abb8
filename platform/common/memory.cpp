#include "platform/memory.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

namespace tka {

namespace {
// 16 bytes of alignment slack plus room for the raw address just before the block.
const size_t kAlignedExtra = 16 + sizeof(void*);
}  // namespace

void* AlignedAlloc(size_t size) {
  if (size > SIZE_MAX - kAlignedExtra) return nullptr;
  char* raw = static_cast<char*>(malloc(size + kAlignedExtra));
  if (raw == nullptr) return nullptr;
  uintptr_t block = (reinterpret_cast<uintptr_t>(raw) + kAlignedExtra) & ~static_cast<uintptr_t>(15);
  char* result = raw + (block - reinterpret_cast<uintptr_t>(raw));
  memcpy(result - sizeof(void*), &raw, sizeof(void*));
  return result;
}

void* AlignedAllocZeroed(size_t size) {
  if (size > SIZE_MAX - kAlignedExtra) return nullptr;
  // The C library hands out large zeroed blocks as fresh pages, which are not touched until used.
  char* raw = static_cast<char*>(calloc(size + kAlignedExtra, 1));
  if (raw == nullptr) return nullptr;
  uintptr_t block = (reinterpret_cast<uintptr_t>(raw) + kAlignedExtra) & ~static_cast<uintptr_t>(15);
  char* result = raw + (block - reinterpret_cast<uintptr_t>(raw));
  memcpy(result - sizeof(void*), &raw, sizeof(void*));
  return result;
}

void AlignedFree(void* block) {
  if (block == nullptr) return;
  void* raw;
  memcpy(&raw, static_cast<char*>(block) - sizeof(void*), sizeof(void*));
  free(raw);
}

void SecureWipe(void* block, size_t size) {
  if (block == nullptr) return;
  volatile unsigned char* p = static_cast<volatile unsigned char*>(block);
  while (size-- > 0) *p++ = 0;
}

}  // namespace tka
