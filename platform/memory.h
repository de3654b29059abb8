// Heap blocks for decoder windows and tables: aligned to 16 bytes, raw address kept just before the block.
// (A 32-bit build keeps 4 bytes there, a 64-bit build the 8 bytes of a pointer.)
#ifndef TKA_PLATFORM_MEMORY_H
#define TKA_PLATFORM_MEMORY_H

#include <stddef.h>

namespace tka {

void* AlignedAlloc(size_t size);  // null when the heap is exhausted
void* AlignedAllocZeroed(size_t size);  // the same, with every byte 0
void AlignedFree(void* block);    // null is ignored
// Overwrites a block with zeros in a way the compiler may not drop (key material).
void SecureWipe(void* block, size_t size);

}  // namespace tka

#endif
