// File operations built on the system-specific primitives, identical everywhere.
#include "platform/file.h"

namespace tka {

int64_t FileTell(FileHandle file) { return FileSeek(file, 0, SeekCurrent); }

uint32_t FileReadUpTo(FileHandle file, void* buffer, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    const uint32_t got = FileRead(file, static_cast<uint8_t*>(buffer) + done, count - done);
    if (got == 0 || got == kReadFailed) break;
    done += got;
  }
  return done;
}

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
