/*
 * A singly linked list of pointers that appends without a walk by keeping its last node and, on
 * release, passes each non-null element to the list's callback.
 */
#include "platform/ptr_list.h"

#include <stdlib.h>

namespace tka {

PtrList* PtrListCreate(ReleaseFn release) {
  PtrList* list = static_cast<PtrList*>(calloc(1, sizeof(PtrList)));
  if (list != nullptr) list->release = release;
  return list;
}

PtrNode* PtrListAppend(PtrList* list, void* element) {
  if (list == nullptr) return nullptr;
  PtrNode* node = static_cast<PtrNode*>(calloc(1, sizeof(PtrNode)));
  // On failure the list is unchanged and the element has not been taken in.
  if (node == nullptr) return nullptr;
  node->element = element;
  if (list->last != nullptr) {
    list->last->next = node;
  } else {
    list->first = node;
  }
  list->last = node;
  ++list->count;
  return node;
}

void PtrListRelease(PtrList* list) {
  if (list == nullptr) return;
  free(list->scratch);
  PtrNode* node = list->first;
  while (node != nullptr) {
    // The successor is read before its holder is freed.
    PtrNode* next = node->next;
    if (list->release != nullptr && node->element != nullptr) list->release(node->element);
    free(node);
    node = next;
  }
  free(list);
}

}  // namespace tka
