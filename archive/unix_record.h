// The UXTK extra record: what a Unix system knows about an entry beyond its Windows attributes. tka writes
// it on Unix systems after an entry's times record; readers that do not know the tag pass over it, so
// there the entry is an ordinary file or folder (a symbolic link's data is its target's text).
//
// Layout: BlockHeader (type 'I') · "UXTK" · u32 mode · the link's target, bytes as the system holds them,
// to the end of the block (links only; other types have nothing there).
// mode: the permission bits (with setuid, setgid and sticky) in bits 0-11, the file type in bits 12-15
// with the values Unix systems give them: regular file, folder, symbolic link.
//
// Shared by the writer (packer/block_encoder.cpp) and the readers in tka (cli/unix_meta.cpp).
#ifndef TKA_ARCHIVE_UNIX_RECORD_H
#define TKA_ARCHIVE_UNIX_RECORD_H

#include <stdint.h>
#include <string.h>

#include "archive/file_entry.h"

namespace tka {

const char kUnixRecordTag[] = "UXTK";
const uint32_t kUnixModeOffset = 11;
const uint32_t kUnixTargetOffset = 15;
const uint32_t kUnixRecordFixedSize = 15;    // + the target
const uint32_t kUnixMaxTargetLength = 4095;  // a longer target is not stored (Linux's own limit)

enum UnixModeBits : uint32_t {
  kUnixPermissionBits = 07777,
  kUnixSetIdBits = 06000,  // setuid, setgid
  kUnixTypeBits = 0170000,
  kUnixRegularFile = 0100000,
  kUnixFolder = 0040000,
  kUnixSymbolicLink = 0120000,
};

// What a UXTK record says. target points into the parsed block.
struct UnixRecord {
  uint32_t mode;
  const uint8_t* target;   // links only; null otherwise
  uint32_t targetLength;
};

inline uint32_t UnixTypeOf(uint32_t mode) { return mode & kUnixTypeBits; }

// Parses a whole extra record (from its block header on, `size` bytes as read). False when it is not a
// UXTK record, is too short, names a type other than the three, or is a link without a target or with
// one that holds a NUL or is longer than kUnixMaxTargetLength.
inline bool ParseUnixRecord(const uint8_t* block, uint32_t size, UnixRecord* out) {
  if (block == nullptr || size < kUnixRecordFixedSize || block[2] != kExtraRecordType ||
      memcmp(block + 7, kUnixRecordTag, 4) != 0) {
    return false;
  }
  const uint32_t mode = GetLe32(block + kUnixModeOffset);
  const uint32_t type = UnixTypeOf(mode);
  if (type != kUnixRegularFile && type != kUnixFolder && type != kUnixSymbolicLink) return false;
  out->mode = mode;
  out->target = nullptr;
  out->targetLength = 0;
  if (type == kUnixSymbolicLink) {
    const uint32_t length = size - kUnixTargetOffset;
    const uint8_t* target = block + kUnixTargetOffset;
    if (length == 0 || length > kUnixMaxTargetLength || memchr(target, 0, length) != nullptr) return false;
    out->target = target;
    out->targetLength = length;
  }
  return true;
}

}  // namespace tka

#endif
