/*
 * Checksums block headers and manages the memory behind FileEntry records. An entry reused for
 * several blocks must have its comment freed before it is cleared, since clearing overwrites that
 * pointer without freeing it. Copying moves the comment, so only the copy frees it.
 */
#include "archive/file_entry.h"

#include <stdlib.h>
#include <string.h>

#include "platform/crc32.h"

namespace tka {

uint16_t BlockHeaderCrc(const uint8_t* header, uint32_t size) {
  // Keeps size - 2 from wrapping below zero; 0xFFFF is the start register's low half.
  if (size <= 2) return static_cast<uint16_t>(0xFFFFFFFFu);
  return static_cast<uint16_t>(crc32Update(0xFFFFFFFFu, header + 2, size - 2));
}

void ClearFileEntry(FileEntry* entry) {
  char* name = entry->name;
  memset(entry, 0, sizeof(*entry));
  entry->name = name;
  if (name != nullptr) name[0] = 0;
  entry->dsRecordPosition = kNoPosition;
  entry->laRecordPosition = kNoPosition;
  entry->commentPosition = kNoPosition;
}

void FreeEntryComment(FileEntry* entry) {
  free(entry->comment);
  entry->comment = nullptr;
  entry->commentLength = 0;
}

FileEntry* CopyFileEntry(FileEntry* source) {
  FileEntry* copy = static_cast<FileEntry*>(malloc(sizeof(FileEntry)));
  if (copy == nullptr) return nullptr;
  char* name = static_cast<char*>(calloc(1, kNameBufferSize));
  if (name == nullptr) {
    free(copy);
    return nullptr;
  }
  *copy = *source;
  copy->name = name;
  if (source->name != nullptr) {
    // The zeroed buffer and the 271-character limit keep the copy terminated.
    strncpy(name, source->name, kNameBufferSize - 1);
  }
  source->comment = nullptr;  // taken over
  source->commentLength = 0;
  return copy;
}

void FreeFileEntry(FileEntry* entry) {
  if (entry == nullptr) return;
  free(entry->name);
  free(entry->comment);
  free(entry);
}

}  // namespace tka
