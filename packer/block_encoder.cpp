/*
 * Builds each block as a byte vector in three steps: StartBlock lays down the seven bytes all
 * blocks share, the encoder appends its own fields in stored order, and Seal fills in the size and
 * checksum last. The Put functions append at the end and the Set functions overwrite bytes already
 * there, both low byte first. No state is kept between calls. A header from FileHeader can go
 * through PatchFileHeader later, once the real CRC and sizes are known.
 */
#include "packer/block_encoder.h"

#include "archive/unix_record.h"
#include "platform/crc32.h"

namespace tka {

namespace {

// Common 7-byte start: checksum and size are filled by Seal.
std::vector<uint8_t> StartBlock(char type, uint32_t flags) {
  // Bytes 0 and 1 are the checksum, 2 the type, 3 and 4 the flags, 5 and 6 the size.
  std::vector<uint8_t> block;
  block.reserve(512);
  block.resize(7, 0);
  block[2] = static_cast<uint8_t>(type);
  BlockEncoder::SetU16(&block[3], static_cast<uint16_t>(flags));
  return block;
}

void Append(std::vector<uint8_t>* block, const void* data, size_t size) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) block->push_back(p[i]);
}

}  // namespace

void BlockEncoder::PutU16(std::vector<uint8_t>* out, uint16_t value) {
  out->push_back(static_cast<uint8_t>(value));
  out->push_back(static_cast<uint8_t>(value >> 8));
}

void BlockEncoder::PutU32(std::vector<uint8_t>* out, uint32_t value) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void BlockEncoder::SetU16(uint8_t* at, uint16_t value) {
  at[0] = static_cast<uint8_t>(value);
  at[1] = static_cast<uint8_t>(value >> 8);
}

void BlockEncoder::SetU32(uint8_t* at, uint32_t value) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

// The sum starts at byte 2 because the first two bytes hold the result itself. Size must be at
// least 2, or the unsigned subtraction wraps.
uint16_t BlockEncoder::Checksum(const uint8_t* block, size_t size) {
  return static_cast<uint16_t>(crc32Update(0xFFFFFFFFu, block + 2, size - 2) & 0xFFFF);
}

void BlockEncoder::Seal(std::vector<uint8_t>* block) {
  // The size goes in before the checksum, which covers it. A block of 300 bytes (0x012C) gets 2C
  // 01 at bytes 5 and 6.
  SetU16(&(*block)[5], static_cast<uint16_t>(block->size()));
  SetU16(&(*block)[0], Checksum(block->data(), block->size()));
}

std::vector<uint8_t> BlockEncoder::ArchiveHeader(uint32_t flags) {
  std::vector<uint8_t> block = StartBlock('R', flags);
  Append(&block, kArchiveMagic, kArchiveMagicLength);
  block.push_back(0x0B);  // what the archives appended to the stub carry here
  block.resize(kArchiveHeaderSize, 0);
  Seal(&block);
  return block;
}

// A size of 4294967295 still fits the low half alone; 4294967296 is the first that needs the high
// one.
bool BlockEncoder::NeedsLargeSizes(uint64_t packedSize, uint64_t unpackedSize) {
  return (packedSize >> 32) != 0 || (unpackedSize >> 32) != 0;
}

std::vector<uint8_t> BlockEncoder::FileHeader(const FileHeaderFields& fields) {
  const bool large = fields.forceLargeSizes || NeedsLargeSizes(fields.packedSize, fields.unpackedSize);
  // The caller's own LargeSizes bit is dropped, so the flag is set exactly when the high halves
  // are written below.
  uint32_t flags = fields.flags & ~static_cast<uint32_t>(LargeSizes);
  if (large) flags |= LargeSizes;
  std::vector<uint8_t> block = StartBlock('D', flags);
  block.push_back(fields.filterHeader);
  block.push_back(0);
  block.push_back(0);
  block.push_back(kCurrentVersion);  // info byte
  block.push_back(kCurrentVersion);  // version needed
  block.push_back(fields.method);
  // Seven common bytes and six single ones put the CRC at byte 13; the low sizes follow at 25 and
  // 29.
  PutU32(&block, fields.crc);
  PutU32(&block, fields.attributes);
  PutU32(&block, fields.dosTime);
  PutU32(&block, static_cast<uint32_t>(fields.packedSize));
  PutU32(&block, static_cast<uint32_t>(fields.unpackedSize));
  if (large) {
    // The high halves come after both low ones, so earlier fields keep their places and only the
    // name moves, by eight bytes.
    PutU32(&block, static_cast<uint32_t>(fields.packedSize >> 32));
    PutU32(&block, static_cast<uint32_t>(fields.unpackedSize >> 32));
  }
  PutU16(&block, static_cast<uint16_t>(fields.name.size()));
  Append(&block, fields.name.data(), fields.name.size());
  Seal(&block);
  return block;
}

bool BlockEncoder::PatchFileHeader(std::vector<uint8_t>* header, uint32_t crc, uint64_t packedSize,
                                   uint64_t unpackedSize) {
  uint8_t* h = header->data();
  // The header's own flag tells whether it has room for high halves. They cannot be added here, as
  // that would shift the name.
  const bool large = ((h[3] | (h[4] << 8)) & LargeSizes) != 0;
  // This test comes before the first write, so a refused header is left unchanged.
  if (!large && NeedsLargeSizes(packedSize, unpackedSize)) return false;
  SetU32(h + kFileCrcOffset, crc);
  SetU32(h + kFilePackedSizeOffset, static_cast<uint32_t>(packedSize));
  SetU32(h + kFileUnpackedSizeOffset, static_cast<uint32_t>(unpackedSize));
  if (large) {
    SetU32(h + kFilePackedHighOffset, static_cast<uint32_t>(packedSize >> 32));
    SetU32(h + kFileUnpackedHighOffset, static_cast<uint32_t>(unpackedSize >> 32));
  }
  // The length is the same as before, but the checksum covers the bytes just replaced.
  Seal(header);
  return true;
}

std::vector<uint8_t> BlockEncoder::FolderHeader(uint32_t flags, uint32_t attributes,
                                                const std::string& name) {
  std::vector<uint8_t> block = StartBlock('V', flags);
  PutU32(&block, attributes);
  PutU16(&block, static_cast<uint16_t>(name.size()));
  Append(&block, name.data(), name.size());
  Seal(&block);
  return block;
}

std::vector<uint8_t> BlockEncoder::CommentBlock(const std::string& ansiText) {
  std::vector<uint8_t> block = StartBlock('C', 0);
  // Bytes between the common start and the text stay zero.
  block.resize(kCommentBlockOverhead, 0);
  Append(&block, ansiText.data(), ansiText.size());
  Seal(&block);
  return block;
}

std::vector<uint8_t> BlockEncoder::TimesRecord(const EntryTimes& times, bool moreExtras) {
  std::vector<uint8_t> block = StartBlock('I', moreExtras ? static_cast<uint32_t>(HasExtras) : 0u);
  const char tag[4] = {'P', 'H', 'T', 'K'};
  Append(&block, tag, 4);
  // Array order is stored order. With the start and tag the record comes to 7 + 4 + 24 = 35 bytes.
  const FileTime all[3] = {times.creation, times.lastAccess, times.lastWrite};
  for (const FileTime& t : all) {
    PutU32(&block, t.low);
    PutU32(&block, t.high);
  }
  Seal(&block);
  return block;
}

std::vector<uint8_t> BlockEncoder::UnixRecord(uint32_t mode, const std::string& target, bool moreExtras) {
  std::vector<uint8_t> block = StartBlock('I', moreExtras ? static_cast<uint32_t>(HasExtras) : 0u);
  Append(&block, kUnixRecordTag, 4);
  PutU32(&block, mode);
  // No length is stored for the target: it is whatever follows the first 15 bytes, so a 10-byte
  // target makes a 25-byte block.
  if (UnixTypeOf(mode) == kUnixSymbolicLink) Append(&block, target.data(), target.size());
  Seal(&block);
  return block;
}

std::vector<uint8_t> BlockEncoder::EndBlock() {
  std::vector<uint8_t> block = StartBlock('S', 0);
  Seal(&block);
  return block;
}

}  // namespace tka
