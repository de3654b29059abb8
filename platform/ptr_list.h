// A singly linked list of untyped element pointers that owns its nodes and releases its elements.
#ifndef TKA_PLATFORM_PTR_LIST_H
#define TKA_PLATFORM_PTR_LIST_H

#include <stdint.h>

namespace tka {

typedef void (*ReleaseFn)(void* element);

struct PtrNode {
  PtrNode* next;
  void* element;
};

struct PtrList {
  int32_t count;
  PtrNode* first;
  PtrNode* last;
  void* scratch;  // optional block owned by the list, freed with it
  ReleaseFn release;
};

PtrList* PtrListCreate(ReleaseFn release);           // zeroed list, or null when out of memory
PtrNode* PtrListAppend(PtrList* list, void* element);  // null when list is null or out of memory
void PtrListRelease(PtrList* list);                  // null is ignored

}  // namespace tka

#endif
