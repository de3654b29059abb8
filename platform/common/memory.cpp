#include "platform/memory.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tka {

namespace {

MemoryFaults* activeFaults = nullptr;

// Whether the seam refuses a request of `size` bytes.
inline bool Refused(size_t size) {
#ifdef TKA_NO_MEMORY_FAULTS
  (void)size;
  return false;
#else
  MemoryFaults* plan = activeFaults;
  if (plan == nullptr || size < plan->from) return false;
  ++plan->counted;
  if (plan->number != 0 && plan->counted != plan->number) return false;
  ++plan->refused;
  return true;
#endif
}

// Two slots before every block: the raw address (from malloc, or of the mapping) and the length of the
// mapping (0 for a heap block). 16 bytes of alignment slack plus room for the slots.
const size_t kAlignedExtra = 16 + 2 * sizeof(void*) + 16;

void* Place(char* raw, size_t mapped, uintptr_t alignment, size_t extra) {
  uintptr_t block = (reinterpret_cast<uintptr_t>(raw) + extra) & ~(alignment - 1);
  char* result = raw + (block - reinterpret_cast<uintptr_t>(raw));
  memcpy(result - sizeof(void*), &raw, sizeof(void*));
  memcpy(result - 2 * sizeof(void*), &mapped, sizeof(size_t));
  return result;
}

#if defined(__linux__)
// Large zeroed blocks (the LZ window) are mapped on 2 MiB boundaries and offered to the kernel for huge
// pages: a window touched page by page otherwise costs a fault every 4 KiB.
const size_t kHugePage = size_t(2) << 20;

void* MapZeroed(size_t size) {
  if (size > SIZE_MAX - 2 * kHugePage) return nullptr;
  size_t length = size + 2 * kHugePage;
  void* raw = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) return nullptr;
  void* result = Place(static_cast<char*>(raw), length, kHugePage, kHugePage);
  madvise(result, size, MADV_HUGEPAGE);
  return result;
}
#endif
}  // namespace

void SetMemoryFaults(MemoryFaults* plan) {
  if (plan != nullptr) plan->counted = plan->refused = 0;
  activeFaults = plan;
}

void* AlignedAlloc(size_t size) {
  if (size > SIZE_MAX - kAlignedExtra || Refused(size)) return nullptr;
  char* raw = static_cast<char*>(malloc(size + kAlignedExtra));
  if (raw == nullptr) return nullptr;
  return Place(raw, 0, 16, kAlignedExtra);
}

void* AlignedAllocZeroed(size_t size) {
  if (size > SIZE_MAX - kAlignedExtra || Refused(size)) return nullptr;
#if defined(__linux__)
  if (size >= kHugePage) return MapZeroed(size);
#endif
  // The C library hands out large zeroed blocks as fresh pages, which are not touched until used.
  char* raw = static_cast<char*>(calloc(size + kAlignedExtra, 1));
  if (raw == nullptr) return nullptr;
  return Place(raw, 0, 16, kAlignedExtra);
}

void AlignedFree(void* block) {
  if (block == nullptr) return;
  void* raw;
  size_t mapped;
  memcpy(&raw, static_cast<char*>(block) - sizeof(void*), sizeof(void*));
  memcpy(&mapped, static_cast<char*>(block) - 2 * sizeof(void*), sizeof(size_t));
#if defined(__linux__)
  if (mapped != 0) {
    munmap(raw, mapped);
    return;
  }
#endif
  free(raw);
}

void SecureWipe(void* block, size_t size) {
  if (block == nullptr) return;
  volatile unsigned char* p = static_cast<volatile unsigned char*>(block);
  while (size-- > 0) *p++ = 0;
}

}  // namespace tka
