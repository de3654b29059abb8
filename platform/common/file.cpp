// File operations built on the system-specific primitives, identical everywhere.
#include "platform/file.h"

namespace tka {

int64_t FileTell(FileHandle file) { return FileSeek(file, 0, SeekCurrent); }

uint32_t ClearAttributes(const char* path) { return SetAttributes(path, kAttrArchive); }

bool FileExists(const char* path) {
  FindData data;
  return FindFile(path, &data) && (data.attributes & kAttrDirectory) == 0;
}

bool IsDirectory(const char* path) {
  uint32_t attributes = GetAttributes(path);
  return attributes != kInvalidAttributes && (attributes & kAttrDirectory) != 0;
}

}  // namespace tka
