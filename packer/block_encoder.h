// Byte-exact encoders for the blocks of a TKA archive: archive header, file and folder headers, comment
// blocks, PHTK time records, UXTK Unix records and the end block. Each encoder returns the whole header
// with its length and checksum already in place, so the writer only decides what goes where.
//
// Dependencies: archive/file_entry.h (layout numbers, flag names), platform/crc32.h (checksum).
// Interface: value-returning functions on std::vector<uint8_t>; nothing here touches a file.
#ifndef TKA_PACKER_BLOCK_ENCODER_H
#define TKA_PACKER_BLOCK_ENCODER_H

#include <stddef.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "archive/file_entry.h"
#include "platform/file.h"

namespace tka {

// Writer-side sizes; the format's own numbers and flag names come from archive/file_entry.h, so that the
// reader and the writer share one definition of the layout.
const size_t kCommentBlockOverhead = kCommentHeaderFixedSize;
const size_t kMaxCommentText = kCommentMaxSize - kCommentHeaderFixedSize;
const uint8_t kCurrentVersion = static_cast<uint8_t>(kVersionNeeded);

struct FileHeaderFields {
  uint32_t flags = 0;          // everything but LargeSizes, which follows from the sizes or forceLargeSizes
  bool forceLargeSizes = false;
  uint8_t filterHeader = 0;    // non-zero: the packed data starts with a filter header
  uint8_t method = 0;
  uint32_t crc = 0xFFFFFFFFu;  // CRC-32 register of the whole file, no final inversion
  uint32_t attributes = 0;
  uint32_t dosTime = 0;        // date in the high half, time in the low half
  uint64_t packedSize = 0;
  uint64_t unpackedSize = 0;
  std::string name;            // ANSI, backslash separated, at most kMaxStoredNameLength bytes
};

struct EntryTimes {
  FileTime creation;
  FileTime lastAccess;
  FileTime lastWrite;  // all UTC
};

class BlockEncoder {
 public:
  // Sets the size field and the checksum of a complete header in place.
  static void Seal(std::vector<uint8_t>* block);
  static uint16_t Checksum(const uint8_t* block, size_t size);

  static std::vector<uint8_t> ArchiveHeader(uint32_t flags);
  static std::vector<uint8_t> FileHeader(const FileHeaderFields& fields);
  static bool NeedsLargeSizes(uint64_t packedSize, uint64_t unpackedSize);
  static std::vector<uint8_t> FolderHeader(uint32_t flags, uint32_t attributes, const std::string& name);
  static std::vector<uint8_t> CommentBlock(const std::string& ansiText);  // text at most kMaxCommentText
  static std::vector<uint8_t> TimesRecord(const EntryTimes& times, bool moreExtras);
  // The UXTK record (archive/unix_record.h): mode, and for a link its target (at most
  // kUnixMaxTargetLength bytes; other types store none).
  static std::vector<uint8_t> UnixRecord(uint32_t mode, const std::string& target, bool moreExtras);
  static std::vector<uint8_t> EndBlock();

  // Rewrites the CRC and size fields of an encoded file header and seals it again. The header must
  // already have LargeSizes when a size needs the high half; false when it does not.
  static bool PatchFileHeader(std::vector<uint8_t>* header, uint32_t crc, uint64_t packedSize,
                              uint64_t unpackedSize);

  static void PutU16(std::vector<uint8_t>* out, uint16_t value);
  static void PutU32(std::vector<uint8_t>* out, uint32_t value);
  static void SetU16(uint8_t* at, uint16_t value);
  static void SetU32(uint8_t* at, uint32_t value);
};

}  // namespace tka

#endif
