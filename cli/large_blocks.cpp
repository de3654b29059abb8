// The tool's allocations: the packer holds whole files, filtered copies, hash heads and links, a few
// megabytes each. On Linux such blocks are offered to the kernel for huge pages as they are taken, before
// anything touches them: filling them page by page otherwise costs a fault every 4 KiB.
#include <stdlib.h>

#include <new>

#if defined(__linux__)
#include <stdint.h>
#include <sys/mman.h>

namespace {

const size_t kHugePage = size_t(2) << 20;

void* Allocate(size_t size) {
  void* block = malloc(size != 0 ? size : 1);
  if (block == nullptr) throw std::bad_alloc();
  if (size >= 2 * kHugePage) {
    // The whole huge pages inside the block; the C library maps blocks this large on their own.
    uintptr_t from = (reinterpret_cast<uintptr_t>(block) + kHugePage - 1) & ~(kHugePage - 1);
    uintptr_t to = (reinterpret_cast<uintptr_t>(block) + size) & ~(kHugePage - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
  }
  return block;
}

}  // namespace

void* operator new(size_t size) { return Allocate(size); }
void* operator new[](size_t size) { return Allocate(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept { return malloc(size != 0 ? size : 1); }
void* operator new[](size_t size, const std::nothrow_t&) noexcept { return malloc(size != 0 ? size : 1); }
void operator delete(void* block) noexcept { free(block); }
void operator delete[](void* block) noexcept { free(block); }
void operator delete(void* block, size_t) noexcept { free(block); }
void operator delete[](void* block, size_t) noexcept { free(block); }
void operator delete(void* block, const std::nothrow_t&) noexcept { free(block); }
void operator delete[](void* block, const std::nothrow_t&) noexcept { free(block); }

#endif
