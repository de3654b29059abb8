// File operations built on the system-specific primitives, identical everywhere.
#include "platform/file.h"

#include "platform/common/codepage.h"
#include "platform/text.h"

namespace tka {

int64_t FileTell(FileHandle file) { return FileSeek(file, 0, SeekCurrent); }

// Repeats FileRead until count bytes have arrived, as one call may deliver fewer. A short result
// means end of file or a failed read; the caller cannot tell which.
uint32_t FileReadUpTo(FileHandle file, void* buffer, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    const uint32_t got = FileRead(file, static_cast<uint8_t*>(buffer) + done, count - done);
    if (got == 0 || got == kReadFailed) break;
    done += got;
  }
  return done;
}

// Replaces the whole attribute set, so a read-only mark goes too.
uint32_t ClearAttributes(const char* path) { return SetAttributes(path, kAttrArchive); }

bool FileExists(const char* path) {
  FindData data;
  return FindFile(path, &data) && (data.attributes & kAttrDirectory) == 0;
}

bool IsDirectory(const char* path) {
  uint32_t attributes = GetAttributes(path);
  return attributes != kInvalidAttributes && (attributes & kAttrDirectory) != 0;
}

#ifndef TKA_ANSI_PATHS
namespace {
bool utf8Paths = false;
}  // namespace

bool Utf8Paths() { return utf8Paths; }
void SetUtf8Paths(bool utf8) { utf8Paths = utf8; }
#endif

bool NameToPath(const char* name, char* out, size_t size) {
  if (out == nullptr || size == 0) return false;
  if (Utf8Paths()) {
    const size_t length = AnsiToUtf8(name, out, size);
    // AnsiToUtf8 cuts silently, so the lengths are compared: byte 0x80 needs 3 bytes and a NUL,
    // and with size 3 the result is 0 against 3.
    return name == nullptr || length == AnsiUtf8Length(name);
  }
  TextCopy(out, name, size);
  return TextLength(name) < size;
}

// With UTF-8 paths, also false when a character has no Windows-1252 form; out then holds '?' for
// it.
bool PathToName(const char* path, char* out, size_t size) {
  if (out == nullptr || size == 0) return false;
  if (Utf8Paths()) return Utf8ToAnsi(path, out, size);
  TextCopy(out, path, size);
  return TextLength(path) < size;
}

}  // namespace tka
