// The TKA block format: block types, flag bits, fixed header sizes, the header checksum, and FileEntry,
// the parsed form of one block that the reader hands around.
//
// A block starts with a 7-byte header: u16 crc16, u8 type, u16 flags, u16 size (the whole header, these
// 7 bytes included). All numbers are little-endian. The checksum is the low 16 bits of a CRC-32 register
// started at 0xFFFFFFFF, fed header bytes 2 .. size-1 and not inverted.
#ifndef TKA_ARCHIVE_FILE_ENTRY_H
#define TKA_ARCHIVE_FILE_ENTRY_H

#include <stddef.h>
#include <stdint.h>

#include "codec/entry_params.h"
#include "platform/file.h"

namespace tka {

// Block type letters (header byte 2).
enum BlockType : uint32_t {
  kArchiveHeaderType = 'R',
  kFileHeaderType = 'D',
  kFolderHeaderType = 'V',
  kCommentBlockType = 'C',
  kExtraRecordType = 'I',
  kSpanBlockType = 'X',
  kAuthenticityRecordType = 'A',
  kEndBlockType = 'S',
};

// Flag bits. Archive-header and entry-header bits share values where their meaning is the same.
enum BlockFlags : uint32_t {
  // Any block.
  HasExtras = 0x8000,  // an ExtraRecord follows this header
  // Archive header ('R').
  HeadersEncrypted = 0x0002,
  SolidArchive = 0x0004,
  MultiVolume = 0x0008,
  LastVolume = 0x0010,
  HasComment = 0x0020,  // also file and folder headers
  Signed = 0x2000,      // also file and folder headers
  // File header ('D'); folders honour HasComment, OemText, Signed and HasExtras.
  EncryptedKind1 = 0x0002,
  SolidEntry = 0x0004,
  ContinuedFromPrevious = 0x0008,
  ContinuesInNext = 0x0010,
  OemText = 0x0040,  // also comment blocks
  LargeSizes = 0x0080,
  WindowExponent = 0x0F00,  // n = (flags >> 8) & 15; window = 32 KiB << n
  EncryptedKind2 = 0x1000,
  // Comment block ('C').
  UnicodeText = 0x4000,
};

// Layout numbers of the format.
const uint32_t kBlockHeaderSize = 7;
const uint32_t kArchiveHeaderSize = 25;        // current archives
const uint32_t kArchiveMagicOffset = 7;        // "-tka-"
const char kArchiveMagic[] = "-tka-";
const uint32_t kArchiveMagicLength = 5;
const uint32_t kFileHeaderFixedSize = 35;      // + name; 43 + name with LargeSizes
const uint32_t kFileHeaderLargeFixedSize = 43;
const uint32_t kFolderHeaderFixedSize = 13;    // + name
const uint32_t kCommentHeaderFixedSize = 13;   // + text
const uint32_t kCommentMaxSize = 8192;         // whole comment block header
const uint32_t kExtraRecordFixedSize = 11;     // + tag-specific content
const uint32_t kPhtkRecordSize = 35;           // 11 + three FILETIMEs
const uint32_t kSpanBlockMinSize = 32;
const uint32_t kAuthenticityRecordSize = 520;
const uint32_t kEndBlockSize = 7;
const uint32_t kVersionNeeded = kDecoderVersion;
const uint32_t kCurrentInfoByte = 20;

// File header offsets (after the 7-byte block header).
const uint32_t kFileFilterHeaderOffset = 7;
const uint32_t kFileInfoByteOffset = 10;
const uint32_t kFileVersionOffset = 11;
const uint32_t kFileMethodOffset = 12;
const uint32_t kFileCrcOffset = 13;
const uint32_t kFileAttributesOffset = 17;
const uint32_t kFileDosTimeOffset = 21;
const uint32_t kFilePackedSizeOffset = 25;
const uint32_t kFileUnpackedSizeOffset = 29;
const uint32_t kFileNameLengthOffset = 33;       // without LargeSizes
const uint32_t kFilePackedHighOffset = 33;       // with LargeSizes
const uint32_t kFileUnpackedHighOffset = 37;
const uint32_t kFileLargeNameLengthOffset = 41;

const uint32_t kScanLimit = 262144;        // the archive header lies within the first 256 KiB
const uint32_t kHeaderBufferSize = 65536;  // one block header at a time
const uint32_t kMaxStoredNameLength = 270; // stored name bytes taken from a header
const uint32_t kNameBufferSize = 272;      // at most 271 characters
const uint64_t kNoPosition = ~static_cast<uint64_t>(0);

// Little-endian fields of a header.
inline uint32_t GetLe16(const uint8_t* p) { return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8); }
inline uint32_t GetLe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline uint64_t GetLe64(const uint8_t* p) { return GetLe32(p) | (static_cast<uint64_t>(GetLe32(p + 4)) << 32); }

// The stored checksum of a header of `size` bytes (bytes 2 .. size-1 are summed).
uint16_t BlockHeaderCrc(const uint8_t* header, uint32_t size);

// One file or folder header (or another block) as read by ReadBlock.
struct FileEntry {
  char* name;               // caller's 272-byte buffer: converted and cleaned name
  uint32_t nameLength;      // stored length, capped at 270
  uint32_t nameCut;         // 1 when the stored name was longer than 270 bytes: what is held is not the name
  uint64_t packedSize;      // this part's packed bytes (file headers)
  uint64_t unpackedSize;    // (file headers)
  uint32_t dosTime;         // MS-DOS date (high 16 bits) and time (low 16 bits), local time
  uint32_t attributes;      // Win32 attributes
  uint32_t versionNeeded;   // byte 11
  uint32_t storedCrc;       // CRC-32 register of the data, not inverted
  uint32_t infoByte;        // byte 10
  uint32_t method;          // byte 12
  uint32_t commentLength;   // characters in comment
  char* comment;            // owned (malloc), freed with the entry; null when none
  uint32_t encryption;      // 0 none, 1 EncryptedKind1, 2 EncryptedKind2
  uint32_t isEntry;         // 1 for file and folder headers
  uint32_t hasFileTimes;    // a PHTK record was read
  FileTime creationTime;    // PHTK times, converted to local time
  FileTime lastAccessTime;
  FileTime lastWriteTime;
  uint64_t blockPosition;   // offset of the block's header
  uint32_t flags;           // header flags
  uint32_t blockType;       // type letter
  uint32_t filterHeader;    // byte 7: the packed data starts with a FilterHeader
  uint32_t headerSize;      // bytes from blockPosition to the packed data
  uint32_t volume;          // List: the volume holding the header, 0 the first (see FormVolumeName)
  uint32_t headerCrc;       // stored crc16
  uint64_t dsRecordPosition;  // first DSTK record, kNoPosition when absent
  uint64_t laRecordPosition;  // first LATK record
  uint64_t commentPosition;   // comment block
  // The PHTK times exactly as stored (UTC): restoring them needs no round trip through local time.
  FileTime creationTimeUtc;
  FileTime lastAccessTimeUtc;
  FileTime lastWriteTimeUtc;
};

// Clears every field except the name buffer pointer; the name becomes empty. Frees no comment.
void ClearFileEntry(FileEntry* entry);
// Frees the entry's comment (if any) and resets commentLength.
void FreeEntryComment(FileEntry* entry);
// A heap copy of an entry with its own 272-byte name buffer; the comment is taken over from `source`
// (which loses it). Null when out of memory (the source keeps its comment then).
FileEntry* CopyFileEntry(FileEntry* source);
// Frees a copy made by CopyFileEntry, with its name and comment. Null is ignored.
void FreeFileEntry(FileEntry* entry);

inline bool IsFolderEntry(const FileEntry& e) { return e.blockType == kFolderHeaderType; }
// Window size of methods 1-4 and 7: 32 KiB << n.
inline uint32_t WindowExponentOf(uint32_t flags) { return (flags >> 8) & 15; }

}  // namespace tka

#endif
