/*
 * Feeds a decoder the packed bytes of one entry, hiding volume changes and encryption. Read takes
 * bytes from the owner's archive file, asks the owner to switch volume when a part is used up, and
 * then decrypts the whole run in place. It shares archiveFile, continuesInNext, entryEncryption
 * and result with the owning archive, and SetDataKey must come before the first Read of an
 * encrypted entry.
 */
#include "archive/archive_source.h"

#include <string.h>

#include "archive/tka_archive.h"
#include "codec/lz_format.h"
#include "platform/file.h"
#include "platform/memory.h"

namespace tka {

ArchiveSource::ArchiveSource(TkaArchive* owner) : archive(owner) { memset(&key, 0, sizeof(key)); }

ArchiveSource::~ArchiveSource() { SecureWipe(&key, sizeof(key)); }

bool ArchiveSource::SetDataKey(const char* password, size_t length, uint32_t kind) {
  // The earlier key is wiped first, so it is gone even when the derivation fails.
  SecureWipe(&key, sizeof(key));
  return DeriveDataKey(&key, password, length, kind);
}

// ECB over ceil(delivered / 16) blocks. The last, partial block takes the rest of its 16 bytes from the
// caller's buffer, as long as the caller gave room for them; otherwise it is decrypted in a copy, so
// nothing past `room` is touched.
void ArchiveSource::Decrypt(uint8_t* bytes, uint32_t delivered, uint32_t room) {
  uint32_t whole = delivered & ~15u;
  if (whole > 0) DecryptData(bytes, whole, key);
  uint32_t tail = delivered - whole;
  if (tail == 0) return;
  // With 40 bytes delivered, whole is 32 and tail is 8. A room of 64 leaves 32 bytes from there,
  // enough for a full block in place; a room of 40 leaves 8, so the copy is used.
  if (room - whole >= 16) {
    DecryptData(bytes + whole, tail, key);
    return;
  }
  uint8_t block[16];
  memset(block, 0, sizeof(block));
  memcpy(block, bytes + whole, tail);
  DecryptData(block, tail, key);
  memcpy(bytes + whole, block, tail);
}

int32_t ArchiveSource::Read(void* destination, uint32_t n) {
  uint8_t* out = static_cast<uint8_t*>(destination);
  const uint32_t room = n;
  uint32_t delivered = 0;
  while (n > 0) {
    // The comparison is made in 64 bits before narrowing, so a part larger than 4 GiB is not cut
    // to a wrong count.
    uint32_t k = partLeft <= 0 ? 0 : partLeft > static_cast<int64_t>(n) ? n : static_cast<uint32_t>(partLeft);
    uint32_t got = 0;
    if (k > 0) {
      got = FileRead(archive->archiveFile, out + delivered, k);
      if (got == kReadFailed) {
        archive->result = FileError;
        return -1;
      }
    }
    partLeft -= got;
    delivered += got;
    n -= got;
    if (!archive->continuesInNext) break;
    // Bytes still left here mean that the request is filled or the file gave fewer than asked;
    // neither is a reason to change volume. With n = 100 and 60 bytes left, the first turn takes
    // 60 and the next volume supplies up to 40.
    if (partLeft != 0) break;
    uint64_t partSize = 0;
    if (!archive->SwitchVolume(&partSize)) return -1;
    partLeft = static_cast<int64_t>(partSize);
  }
  const uint32_t kind = archive->entryEncryption;
  if (kind != 0 && delivered > 0) {
    if (kind == 1 || kind == 2) {
      Decrypt(out, delivered, room);
    } else {
      // The count is still returned in this case, so the caller learns of the unknown kind from
      // result.
      archive->result = UnsupportedVersion;
    }
  }
  return static_cast<int32_t>(delivered);
}

EntryParams EntryParamsOf(const FileEntry& entry) {
  EntryParams p;
  p.versionNeeded = entry.versionNeeded;
  p.method = entry.method;
  p.packedSize = entry.packedSize;
  p.unpackedSize = entry.unpackedSize;
  p.storedCrc = entry.storedCrc;
  p.filterHeader = entry.filterHeader;
  p.solid = (entry.flags & SolidEntry) != 0;
  p.windowSize = LzWindowSize(WindowExponentOf(entry.flags));
  p.encrypted = entry.encryption != 0;
  return p;
}

}  // namespace tka
