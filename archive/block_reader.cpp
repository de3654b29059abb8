// Reading the TKA block format: the search for the archive header, one header at a time into the header
// buffer, one block (with its extra records and comment) into a FileEntry, comments, the first entry.
//
// Every block moves the read position forward by at least its 7-byte header, and a block whose stated
// lengths would wrap the 64-bit position is damaged data, so a walk always ends.
#include <stdlib.h>
#include <string.h>

#include "archive/tka_archive.h"
#include "crypto/password_keys.h"
#include "platform/file.h"
#include "platform/memory.h"
#include "platform/path.h"
#include "platform/text.h"

namespace tka {

namespace {

// Reads exactly `count` bytes unless the file ends first. kReadFailed when the platform read failed.
uint32_t ReadFully(FileHandle file, uint8_t* buffer, uint32_t count) {
  uint32_t done = 0;
  while (done < count) {
    uint32_t got = FileRead(file, buffer + done, count - done);
    if (got == kReadFailed) return kReadFailed;
    if (got == 0) break;
    done += got;
  }
  return done;
}

// position + add, or false when that wraps.
bool Advance(uint64_t position, uint64_t add, uint64_t* out) {
  *out = position + add;
  return *out >= position;
}

}  // namespace

bool TkaArchive::StartBlockWalk() {
  if (!OpenArchiveFile()) return false;
  blocks.readPosition = blocks.archiveStart + blocks.archiveHeaderLength;
  return true;
}

bool TkaArchive::ScanForArchive(uint64_t* start, uint32_t* headerLength) {
  FileHandle file = archiveFile;
  int64_t remembered = FileTell(file);
  int64_t fileSize = FileSize(file);
  if (remembered < 0 || fileSize < 0) {
    result = FileError;
    return false;
  }
  uint32_t n = fileSize > static_cast<int64_t>(kScanLimit) ? kScanLimit : static_cast<uint32_t>(fileSize);
  uint8_t* bytes = static_cast<uint8_t*>(malloc(n == 0 ? 1 : n));
  if (bytes == nullptr) {
    result = OutOfMemory;
    FileSeek(file, remembered, SeekBegin);
    return false;
  }
  bool readOk = FileSeek(file, 0, SeekBegin) == 0;
  uint32_t got = readOk ? ReadFully(file, bytes, n) : 0;
  if (!readOk || got != n) {
    free(bytes);
    result = FileError;
    FileSeek(file, remembered, SeekBegin);
    return false;
  }
  bool found = false;
  uint32_t headerStart = 0;
  uint32_t size = 0;
  for (uint32_t i = 7; i + 18 <= n; ++i) {
    if (memcmp(bytes + i, kArchiveMagic, kArchiveMagicLength) != 0) continue;
    const uint8_t* h = bytes + i - 7;
    if (h[2] != kArchiveHeaderType) continue;
    uint32_t declared = GetLe16(h + 5);
    if (declared < kBlockHeaderSize || i - 7 + declared > n) continue;
    if (GetLe16(h) != BlockHeaderCrc(h, declared)) continue;
    found = true;
    headerStart = i - 7;
    size = declared;
    break;
  }
  uint32_t flags = found ? GetLe16(bytes + headerStart + 3) : 0;
  free(bytes);
  FileSeek(file, remembered, SeekBegin);
  if (!found) return false;

  *start = headerStart;
  *headerLength = size;
  if (flags & HeadersEncrypted) traits.headersEncrypted = true;
  if (flags & SolidArchive) traits.solid = true;
  if (flags & MultiVolume) volumes.multiVolume = true;
  if (flags & Signed) traits.isSigned = true;
  volumes.lastVolume = (flags & LastVolume) != 0;
  traits.hasComment = (flags & HasComment) != 0;
  if (traits.hasComment) {
    uint32_t commentLength = ReadComment(headerStart + static_cast<uint64_t>(size), true, nullptr);
    *headerLength = size + commentLength;
    FileSeek(file, remembered, SeekBegin);
  }
  return true;
}

// n bytes of a header. Fewer are FileError: a header that has begun must be whole (headerCutShort when the
// file ended inside it). Where a header may begin, no byte at all is the end of the volume instead: false
// without a code, and no end block was met.
bool TkaArchive::ReadHeaderPart(uint8_t* at, uint32_t n, bool headerStart) {
  const uint32_t got = ReadFully(archiveFile, at, n);
  if (got == n) return true;
  if (got == 0 && headerStart) {
    blocks.endBlockMissing = true;
    return false;
  }
  // A signed archive whose walk ends inside a header has lost its authenticity record or part of it.
  blocks.headerCutShort = got != kReadFailed;
  result = FileError;
  return false;
}

// The header read last is in headerBuffer; its length on disk goes to *lengthOnDisk.
bool TkaArchive::ReadHeaderBytes(bool retryPassword, uint32_t* lengthOnDisk) {
  FileHandle file = archiveFile;
  int64_t remembered = FileTell(file);
  for (;;) {
    uint32_t size;
    blocks.headerCutShort = false;
    if (!traits.headersEncrypted) {
      if (!ReadHeaderPart(headerBuffer, kBlockHeaderSize, true)) return false;
      size = GetLe16(headerBuffer + 5);
      if (size < kBlockHeaderSize) {
        result = BadData;
        return false;
      }
      if (!ReadHeaderPart(headerBuffer + kBlockHeaderSize, size - kBlockHeaderSize, false)) return false;
      *lengthOnDisk = size;
    } else {
      uint8_t lengthBytes[2];
      if (!ReadHeaderPart(lengthBytes, 2, true)) return false;
      uint32_t stored = GetLe16(lengthBytes);
      if (!ReadHeaderPart(headerBuffer, stored, false)) return false;
      if (!DecryptHeader(headerBuffer, stored, retryPassword)) return false;
      size = stored >= kBlockHeaderSize ? GetLe16(headerBuffer + 5) : 0;
      *lengthOnDisk = 2 + stored;
      if (size >= kBlockHeaderSize && size <= stored && GetLe16(headerBuffer) == BlockHeaderCrc(headerBuffer, size)) {
        // This password is known to be right: a later failure with it means a damaged header.
        TextCopy(passwords.provenArchive, passwords.archive, sizeof(passwords.provenArchive));
        passwords.archiveProven = true;
        return true;
      }
      // A wrong password gives garbage: ask again and read the header again.
      if (remembered < 0 || FileSeek(file, remembered, SeekBegin) < 0) {
        result = FileError;
        return false;
      }
      retryPassword = true;
      continue;
    }
    if (GetLe16(headerBuffer) == BlockHeaderCrc(headerBuffer, size)) return true;
    result = BadData;
    return false;
  }
}

// Asks for the archive password when none is held or the last one failed, then decrypts the L stored
// bytes in place. An answer that repeats the password that has just failed would only fail again: the
// walk stops instead of asking for ever (a front end may answer from a fixed password). If that
// password has opened a header of this archive before, the header itself is damaged.
bool TkaArchive::DecryptHeader(uint8_t* bytes, uint32_t length, bool retryPassword) {
  if (passwords.archive[0] == 0 || retryPassword) {
    // After a refusal (or a failure) the operation is over: a walk that goes on reading, as Open does
    // after the archive comment, must not put the question again.
    if (result != 0) return false;
    if (callbacks.onArchivePassword == nullptr) {
      result = Cancelled;
      return false;
    }
    char previous[kNameBufferSize];
    char fileName[kNameBufferSize];
    TextCopy(previous, passwords.archive, sizeof(previous));
    CopyNamePart(volumes.path, fileName, sizeof(fileName));
    int answer = callbacks.onArchivePassword(callbacks.onArchivePasswordUser, previous, passwords.archiveAnswer,
                                             fileName);
    SecureWipe(previous, sizeof(previous));
    passwords.archiveAnswer[kNameBufferSize - 1] = 0;
    if (answer == 0) {
      result = Cancelled;
      return false;
    }
    if (retryPassword && strcmp(passwords.archiveAnswer, passwords.archive) == 0) {
      bool proven = passwords.archiveProven && strcmp(passwords.archive, passwords.provenArchive) == 0;
      result = proven ? BadData : WrongPassword;
      return false;
    }
    TextCopy(passwords.archive, passwords.archiveAnswer, sizeof(passwords.archive));
  }
  HeaderKey key;
  DeriveHeaderKey(&key, passwords.archive, strlen(passwords.archive));
  DecryptHeaderBytes(bytes, length, key);
  SecureWipe(&key, sizeof(key));
  return true;
}

bool TkaArchive::ReadBlock(FileEntry* entry) {
  if (FileSeek(archiveFile, static_cast<int64_t>(blocks.readPosition), SeekBegin) < 0) {
    result = FileError;
    return false;
  }
  entry->blockPosition = blocks.readPosition;
  entry->dsRecordPosition = kNoPosition;
  entry->laRecordPosition = kNoPosition;
  entry->commentPosition = kNoPosition;

  uint32_t lengthOnDisk = 0;
  if (!ReadHeaderBytes(false, &lengthOnDisk)) return false;

  const uint8_t* h = headerBuffer;
  uint32_t type = h[2];
  uint32_t flags = GetLe16(h + 3);
  uint32_t size = GetLe16(h + 5);
  uint64_t extent = lengthOnDisk;
  uint64_t headerSize = lengthOnDisk;
  bool followExtras = true;
  entry->blockType = type;
  entry->flags = flags;

  if (type == kSpanBlockType) {
    if (size < kSpanBlockMinSize) {
      result = BadData;
      return false;
    }
    blocks.spanSeen = true;
    blocks.spanPosition = blocks.readPosition;
    blocks.spanValue = GetLe32(h + 12);
    uint64_t countB = GetLe64(h + 16);
    uint64_t countA = GetLe64(h + 24);
    extent += 512 * countA + 2 * countB;  // modulo 2^64, as stored
    followExtras = false;
  } else if (type == kAuthenticityRecordType) {
    blocks.authenticityPosition = blocks.readPosition;
    blocks.authenticitySeen = true;
    return false;
  } else if (type == kEndBlockType) {
    return false;
  } else if (type == kFileHeaderType) {
    bool large = (flags & LargeSizes) != 0;
    uint32_t fixed = large ? kFileHeaderLargeFixedSize : kFileHeaderFixedSize;
    if (size < fixed) {
      result = BadData;
      return false;
    }
    uint32_t nameLength = GetLe16(h + (large ? kFileLargeNameLengthOffset : kFileNameLengthOffset));
    entry->nameLength = nameLength > kMaxStoredNameLength ? kMaxStoredNameLength : nameLength;
    entry->nameCut = nameLength > kMaxStoredNameLength;
    // Name bytes are taken from inside this header only.
    uint32_t available = size - fixed < entry->nameLength ? size - fixed : entry->nameLength;
    ProcessEntryName(reinterpret_cast<const char*>(h + fixed), available, (flags & OemText) != 0, false,
                     archiveOptions.keepAbsolutePaths != 0, entry->name);
    entry->filterHeader = h[kFileFilterHeaderOffset];
    entry->infoByte = h[kFileInfoByteOffset];
    entry->versionNeeded = h[kFileVersionOffset];
    entry->method = h[kFileMethodOffset];
    entry->storedCrc = GetLe32(h + kFileCrcOffset);
    entry->attributes = GetLe32(h + kFileAttributesOffset);
    entry->dosTime = GetLe32(h + kFileDosTimeOffset);
    entry->packedSize = GetLe32(h + kFilePackedSizeOffset);
    entry->unpackedSize = GetLe32(h + kFileUnpackedSizeOffset);
    if (large) {
      entry->packedSize |= static_cast<uint64_t>(GetLe32(h + kFilePackedHighOffset)) << 32;
      entry->unpackedSize |= static_cast<uint64_t>(GetLe32(h + kFileUnpackedHighOffset)) << 32;
    }
    entry->headerCrc = GetLe16(h);
    entry->encryption = (flags & EncryptedKind1) ? 1 : (flags & EncryptedKind2) ? 2 : 0;
    entry->isEntry = 1;
    if (flags & Signed) traits.isSigned = true;
    if ((flags & ContinuedFromPrevious) && !volumes.continuationAllowed) {
      result = MissingPreviousVolume;
      return false;
    }
  } else if (type == kFolderHeaderType) {
    if (size < kFolderHeaderFixedSize) {
      result = BadData;
      return false;
    }
    uint32_t nameLength = GetLe16(h + 11);
    entry->nameLength = nameLength > kMaxStoredNameLength ? kMaxStoredNameLength : nameLength;
    entry->nameCut = nameLength > kMaxStoredNameLength;
    uint32_t available = size - kFolderHeaderFixedSize < entry->nameLength ? size - kFolderHeaderFixedSize
                                                                             : entry->nameLength;
    ProcessEntryName(reinterpret_cast<const char*>(h + kFolderHeaderFixedSize), available,
                     (flags & OemText) != 0, true, archiveOptions.keepAbsolutePaths != 0, entry->name);
    entry->attributes = GetLe32(h + 7);
    entry->isEntry = 1;
    if (flags & Signed) traits.isSigned = true;
  }

  // Extra records chained behind the header.
  uint32_t lastFlags = flags;
  while (followExtras && (lastFlags & HasExtras)) {
    int64_t recordPosition = FileTell(archiveFile);
    uint32_t recordLength = 0;
    if (!ReadHeaderBytes(false, &recordLength)) return false;
    lastFlags = GetLe16(headerBuffer + 3);
    uint32_t recordSize = GetLe16(headerBuffer + 5);
    if (headerBuffer[2] == kExtraRecordType && recordSize >= kExtraRecordFixedSize) {
      const uint8_t* tag = headerBuffer + 7;
      if (memcmp(tag, "PHTK", 4) == 0 && recordSize >= kPhtkRecordSize) {
        FileTime times[3];
        for (int i = 0; i < 3; ++i) {
          FileTime utc = MakeFileTime(GetLe64(headerBuffer + 11 + 8 * i));
          if (!UtcFileTimeToLocal(utc, &times[i])) times[i] = utc;
        }
        entry->creationTimeUtc = MakeFileTime(GetLe64(headerBuffer + 11));
        entry->lastAccessTimeUtc = MakeFileTime(GetLe64(headerBuffer + 19));
        entry->lastWriteTimeUtc = MakeFileTime(GetLe64(headerBuffer + 27));
        entry->creationTime = times[0];
        entry->lastAccessTime = times[1];
        entry->lastWriteTime = times[2];
        entry->hasFileTimes = 1;
      } else if (memcmp(tag, "DSTK", 4) == 0) {
        if (entry->dsRecordPosition == kNoPosition) entry->dsRecordPosition = static_cast<uint64_t>(recordPosition);
      } else if (memcmp(tag, "LATK", 4) == 0) {
        if (entry->laRecordPosition == kNoPosition) entry->laRecordPosition = static_cast<uint64_t>(recordPosition);
      } else {
#ifndef TKA_NO_TOOL_HOOKS
        if (extraRecordHook != nullptr) extraRecordHook(extraRecordUser, *entry, headerBuffer, recordSize);
#endif
      }
    }
    headerSize += recordLength;
    extent += recordLength;
  }

  if (entry->isEntry && (flags & HasComment)) {
    uint32_t commentLength = ReadComment(kNoPosition, false, entry);
    if (commentLength == 0) return false;
    headerSize += commentLength;
    extent += commentLength;
  }

  if (headerSize > 0xFFFFFFFFu) {
    result = BadData;
    return false;
  }
  entry->headerSize = static_cast<uint32_t>(headerSize);
  if (type == kFileHeaderType && !Advance(extent, entry->packedSize, &extent)) {
    result = BadData;
    return false;
  }
  uint64_t next;
  if (!Advance(blocks.readPosition, extent, &next) || next < blocks.readPosition + kBlockHeaderSize) {
    result = BadData;  // stated lengths that wrap the position
    return false;
  }
  blocks.readPosition = next;
  return true;
}

uint32_t TkaArchive::ReadComment(uint64_t position, bool isArchiveComment, FileEntry* entry) {
  if (position != kNoPosition && FileSeek(archiveFile, static_cast<int64_t>(position), SeekBegin) < 0) {
    result = FileError;
    return 0;
  }
  int64_t blockPosition = FileTell(archiveFile);
  uint32_t lengthOnDisk = 0;
  if (!ReadHeaderBytes(false, &lengthOnDisk)) return 0;
  uint32_t size = GetLe16(headerBuffer + 5);
  if (size == kCommentHeaderFixedSize) return lengthOnDisk;  // empty comment
  if (headerBuffer[2] != kCommentBlockType || size > kCommentMaxSize || size < kCommentHeaderFixedSize) {
    result = BadData;
    return 0;
  }
  uint32_t flags = GetLe16(headerBuffer + 3);
  uint32_t textBytes = size - kCommentHeaderFixedSize;
  const uint8_t* text = headerBuffer + kCommentHeaderFixedSize;
  char* comment = static_cast<char*>(calloc(1, size));
  if (comment == nullptr) {
    result = OutOfMemory;
    return 0;
  }
  uint32_t length;
  if (flags & OemText) {
    length = static_cast<uint32_t>(OemToAnsi(reinterpret_cast<const char*>(text), textBytes, comment, size));
  } else if (flags & UnicodeText) {
    uint32_t units = textBytes / 2;
    uint16_t* wide = static_cast<uint16_t*>(malloc((units == 0 ? 1 : units) * sizeof(uint16_t)));
    if (wide == nullptr) {
      free(comment);
      result = OutOfMemory;
      return 0;
    }
    for (uint32_t i = 0; i < units; ++i) wide[i] = static_cast<uint16_t>(GetLe16(text + 2 * i));
    length = static_cast<uint32_t>(WideToAnsi(wide, units, comment, textBytes + 1));
    free(wide);
  } else {
    memcpy(comment, text, textBytes);
    length = textBytes;
  }
  if (isArchiveComment) {
    FreeArchiveComment();
    archiveComment = comment;
    archiveCommentLength = length;
  } else if (entry != nullptr) {
    FreeEntryComment(entry);
    entry->comment = comment;
    entry->commentLength = length;
    entry->commentPosition = static_cast<uint64_t>(blockPosition);
  } else {
    free(comment);
  }
  return lengthOnDisk;
}

uint64_t TkaArchive::FindFirstEntry() {
  uint64_t first = blocks.archiveStart + blocks.archiveHeaderLength;
  blocks.readPosition = first;
  volumes.continuationAllowed = true;
  char name[kNameBufferSize];
  FileEntry entry;
  entry.name = name;
  uint64_t found = first;
  for (;;) {
    ClearFileEntry(&entry);
    if (!ReadBlock(&entry)) break;
    FreeEntryComment(&entry);
    if (entry.blockType == kFileHeaderType || entry.blockType == kFolderHeaderType) {
      uint32_t n = WindowExponentOf(entry.flags);
      dictionaryKiB = n <= 10 ? (32u << n) : 32;
      found = entry.blockPosition;
      break;
    }
  }
  FreeEntryComment(&entry);
  volumes.continuationAllowed = false;
  return found;
}

}  // namespace tka
