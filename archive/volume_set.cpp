// Volume sets: naming the next volume, finding it (asking the front end when it is missing), and moving
// to it in the middle of an entry's packed data.
#include <string.h>

#include "archive/tka_archive.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/text.h"

namespace tka {

void FormVolumeName(const char* path, uint32_t k, char* out) {
  char extension[16];
  if (k < 10) {
    TextFormat(extension, sizeof(extension), ".00%u", k);
  } else if (k < 100) {
    TextFormat(extension, sizeof(extension), ".0%u", k);
  } else {
    TextFormat(extension, sizeof(extension), ".%u", k);
  }
  char file[kNameBufferSize];
  CopyNamePart(path, file, sizeof(file));
  ReplaceExtension(file, extension);
  CopyFolderPart(path, out, kNameBufferSize);
  TextAppend(out, file, kNameBufferSize);
}

bool TkaArchive::NextVolumeName(bool ask) {
  if (result != 0) return false;
  ++volumes.counter;
  uint32_t k = volumes.counter;
  char next[kNameBufferSize];
  FormVolumeName(volumes.path, k, next);
  char file[kNameBufferSize];
  CopyNamePart(next, file, sizeof(file));
  TextCopy(volumes.path, next, sizeof(volumes.path));
  if (FileExists(volumes.path)) return true;
  if (!ask) return false;
  if (callbacks.onNextVolume == nullptr) {
    result = NoVolumeCallback;
    return false;
  }
  for (;;) {
    char buffer[kNameBufferSize];
    TextCopy(buffer, volumes.path, sizeof(buffer));
    if (callbacks.onNextVolume(callbacks.onNextVolumeUser, buffer, 0, k + 1, k + 1) != 1) {
      result = Cancelled;
      return false;
    }
    buffer[kNameBufferSize - 1] = 0;
    AddBackslash(buffer);
    TextAppend(buffer, file, sizeof(buffer));
    TextCopy(volumes.path, buffer, sizeof(volumes.path));
    if (FileExists(volumes.path)) return true;
  }
}

bool TkaArchive::SwitchVolume(uint64_t* partSize) {
  if (!NextVolumeName(true)) return false;
  if (!OpenArchiveFile()) {
    result = FileError;
    return false;
  }
  if (!ScanForArchive(&blocks.archiveStart, &blocks.archiveHeaderLength)) {
    // A volume that cannot be read (or no memory for the search) keeps the code the search set.
    if (result == 0) result = NotAnArchive;
    return false;
  }
  uint64_t volumeStart = blocks.archiveStart + blocks.archiveHeaderLength;
  blocks.firstEntryPosition = blocks.readPosition = volumeStart;
  AnnounceTotals();
  blocks.readPosition = volumeStart;
  volumes.continuationAllowed = true;

  char name[kNameBufferSize];
  FileEntry part;
  part.name = name;
  bool found = false;
  for (;;) {
    ClearFileEntry(&part);
    if (!ReadBlock(&part)) break;
    FreeEntryComment(&part);
    if (part.blockType == kFileHeaderType || part.blockType == kFolderHeaderType) {
      found = true;
      break;
    }
  }
  FreeEntryComment(&part);
  if (!found) {
    // The volume ends without the rest of the entry: without a code the entry would pass for complete.
    if (result == 0) result = BadData;
    return false;
  }
  continuesInNext = (part.flags & ContinuesInNext) != 0;
  *partSize = part.packedSize;
  expectedCrc = part.storedCrc;
  if (FileSeek(archiveFile, static_cast<int64_t>(part.blockPosition + part.headerSize), SeekBegin) < 0) {
    result = FileError;
    return false;
  }
  return true;
}

}  // namespace tka
