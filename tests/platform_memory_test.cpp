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
