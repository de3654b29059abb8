// Heap blocks for decoder windows and tables: aligned to 16 bytes, raw address kept just before the block.
// (A 32-bit build keeps 4 bytes there, a 64-bit build the 8 bytes of a pointer.)
#ifndef TKA_PLATFORM_MEMORY_H
#define TKA_PLATFORM_MEMORY_H

#include <stddef.h>
#include <stdint.h>

namespace tka {

void* AlignedAlloc(size_t size);  // null when the heap is exhausted
void* AlignedAllocZeroed(size_t size);  // the same, with every byte 0
void AlignedFree(void* block);    // null is ignored
// Overwrites a block with zeros in a way the compiler may not drop (key material).
void SecureWipe(void* block, size_t size);

// Faults on purpose: a seam through which tests make AlignedAlloc and AlignedAllocZeroed fail as on a
// machine that cannot give a block that large. With no plan installed (the only state outside tests)
// each call pays one pointer test; builds that define TKA_NO_MEMORY_FAULTS (the stub) have no seam.
struct MemoryFaults {
  // Set by the test: requests of at least `from` bytes are counted; the Nth of them (from 1) fails, or
  // every one when number is 0.
  size_t from;
  uint32_t number;
  // Kept by the allocator.
  uint32_t counted;
  uint32_t refused;
};

// Installs a plan (its counters restart) or, with null, removes it.
void SetMemoryFaults(MemoryFaults* plan);

}  // namespace tka

#endif
