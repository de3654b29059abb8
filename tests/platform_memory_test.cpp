#include <gtest/gtest.h>

#include <stdint.h>
#include <string.h>

#include "platform/memory.h"
#include "platform/ptr_list.h"

namespace tka {
namespace {

TEST(PlatformMemory, AlignedBlocksAreAlignedAndUsable) {
  for (size_t size = 0; size < 200; size += 7) {
    void* block = AlignedAlloc(size);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % 16) << size;
    memset(block, 0xA5, size);  // the sanitizer build catches a block that is too small
    AlignedFree(block);
  }
  AlignedFree(nullptr);
  EXPECT_EQ(nullptr, AlignedAlloc(SIZE_MAX));
  EXPECT_EQ(nullptr, AlignedAlloc(SIZE_MAX - 8));
}

// Zeroed blocks, small ones from the heap and window-sized ones (mapped on some platforms): every byte 0,
// aligned, writable to the last byte, and given back through the one AlignedFree.
TEST(PlatformMemory, ZeroedBlocksOfEverySize) {
  const size_t sizes[] = {0, 1, 4096, 65536, (size_t(2) << 20) - 1, size_t(2) << 20, (size_t(8) << 20) + 17};
  for (size_t size : sizes) {
    uint8_t* block = static_cast<uint8_t*>(AlignedAllocZeroed(size));
    ASSERT_NE(nullptr, block) << size;
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(block) % 16) << size;
    size_t nonZero = 0;
    for (size_t i = 0; i < size; ++i) nonZero += block[i] != 0;
    EXPECT_EQ(0u, nonZero) << size;
    if (size != 0) {
      block[0] = 1;
      block[size - 1] = 2;
    }
    AlignedFree(block);
  }
  EXPECT_EQ(nullptr, AlignedAllocZeroed(SIZE_MAX));
  EXPECT_EQ(nullptr, AlignedAllocZeroed(SIZE_MAX - (size_t(1) << 20)));
}

// The seam of the memory tests: only requests of at least `from` bytes count, and only the planned one
// of them (or every one) fails; without a plan nothing does.
TEST(PlatformMemory, FaultPlanRefusesThePlannedRequests) {
  struct Case {
    uint32_t number;
    bool refused[3];  // the three counted requests
  } cases[] = {{0, {true, true, true}}, {1, {true, false, false}}, {3, {false, false, true}}};
  for (const Case& c : cases) {
    MemoryFaults plan = {};
    plan.from = 4096;
    plan.number = c.number;
    SetMemoryFaults(&plan);
    void* small = AlignedAlloc(4095);
    void* counted[3] = {AlignedAlloc(4096), AlignedAllocZeroed(size_t(4) << 20), AlignedAllocZeroed(5000)};
    SetMemoryFaults(nullptr);
    void* after = AlignedAllocZeroed(size_t(4) << 20);
    EXPECT_NE(nullptr, small);
    EXPECT_NE(nullptr, after);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(c.refused[i], counted[i] == nullptr) << c.number << " " << i;
    EXPECT_EQ(3u, plan.counted);
    EXPECT_EQ(c.number == 0 ? 3u : 1u, plan.refused);
    AlignedFree(small);
    AlignedFree(after);
    for (void* block : counted) AlignedFree(block);
  }
}

TEST(PlatformMemory, SecureWipe) {
  unsigned char key[37];
  memset(key, 0x5C, sizeof(key));
  SecureWipe(key, sizeof(key));
  for (unsigned char byte : key) EXPECT_EQ(0, byte);
  SecureWipe(nullptr, 10);
}

int g_released = 0;
void CountRelease(void* element) {
  ++g_released;
  delete static_cast<int*>(element);
}

TEST(PlatformPtrList, AppendsInOrderAndReleasesEverything) {
  g_released = 0;
  PtrList* list = PtrListCreate(CountRelease);
  ASSERT_NE(nullptr, list);
  EXPECT_EQ(0, list->count);
  EXPECT_EQ(nullptr, list->first);
  for (int i = 0; i < 3; ++i) {
    PtrNode* node = PtrListAppend(list, new int(i));
    ASSERT_NE(nullptr, node);
    EXPECT_EQ(node, list->last);
  }
  EXPECT_EQ(3, list->count);
  int expected = 0;
  for (PtrNode* node = list->first; node != nullptr; node = node->next) {
    EXPECT_EQ(expected++, *static_cast<int*>(node->element));
  }
  EXPECT_EQ(3, expected);
  list->scratch = malloc(64);  // owned by the list from here on
  PtrListRelease(list);
  EXPECT_EQ(3, g_released);

  EXPECT_EQ(nullptr, PtrListAppend(nullptr, &expected));
  PtrListRelease(nullptr);
  // No release function: the list frees only its nodes.
  list = PtrListCreate(nullptr);
  ASSERT_NE(nullptr, list);
  ASSERT_NE(nullptr, PtrListAppend(list, &expected));
  PtrListRelease(list);
}

}  // namespace
}  // namespace tka
