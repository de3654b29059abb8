// The writer's block encoders against the byte layout the reader expects.
#include <gtest/gtest.h>

#include <string.h>

#include "archive/file_entry.h"
#include "packer/block_encoder.h"

namespace tka {
namespace {

// Fields are little-endian: bytes 0x3D, 0xBE read as 0xBE3D. There is no bounds check, so each
// test asserts the block's size before reading at fixed offsets.
uint16_t U16(const std::vector<uint8_t>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }
// The top byte is widened before its shift because a byte of 0x80 or more shifted left by 24 would
// not fit the int it promotes to.
uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Every sealed block: the size field is the block's length and the checksum is the reader's.
void ExpectSealed(const std::vector<uint8_t>& block, char type) {
  // A failed ASSERT returns from this helper only, not from the calling test. It keeps the reads
  // of bytes 0 to 6, the prefix all block types share, in range.
  ASSERT_GE(block.size(), 7u);
  EXPECT_EQ(block[2], static_cast<uint8_t>(type));
  EXPECT_EQ(U16(block, 5), block.size());
  EXPECT_EQ(U16(block, 0), BlockHeaderCrc(block.data(), static_cast<uint32_t>(block.size())));
}

TEST(PackerBlockEncoder, ChecksumIsLow16BitsOfUninvertedRegister) {
  // The three bytes "abc" after the checksum field give 0xBE3D.
  const uint8_t block[5] = {0, 0, 'a', 'b', 'c'};
  // The usual CRC-32 of "abc" is 0x352441C2; without the final inversion the register holds
  // 0xCADBBE3D, whose low half is the expected value.
  EXPECT_EQ(BlockEncoder::Checksum(block, sizeof block), 0xBE3D);
}

TEST(PackerBlockEncoder, ArchiveHeaderLayout) {
  const std::vector<uint8_t> h = BlockEncoder::ArchiveHeader(MultiVolume | LastVolume | HasComment);
  ASSERT_EQ(h.size(), 25u);
  ExpectSealed(h, 'R');
  EXPECT_EQ(U16(h, 3), MultiVolume | LastVolume | HasComment);
  EXPECT_EQ(memcmp(&h[7], "-tka-", 5), 0);
  EXPECT_EQ(h[12], 0x0B);
  for (size_t i = 13; i < 25; ++i) EXPECT_EQ(h[i], 0) << i;
}

TEST(PackerBlockEncoder, FileHeaderSmallAndLargeForms) {
  struct Case {
    uint64_t packed, unpacked;
    bool force;
    // Length of the header before the name. The large form adds two 4-byte high halves, at 33 and
    // 37, and so pushes the name from 35 to 43.
    size_t fixed;
  } cases[] = {
      {0, 0, false, 35},
      {0xFFFFFFFFull, 0xFFFFFFFFull, false, 35},
      {0x100000000ull, 5, false, 43},                  // packed size alone needs the high half
      {7, 0x123456789ull, false, 43},                  // unpacked size alone
      {0x500000001ull, 0x600000002ull, false, 43},
      {10, 10, true, 43},                              // chosen in advance for a large file
  };
  for (const Case& c : cases) {
    FileHeaderFields f;
    // LargeSizes is left out on purpose: the encoder must add it itself when a size or
    // forceLargeSizes calls for it, and pass the other bits through, including the value 3 in bits
    // 8-9.
    f.flags = HasExtras | ContinuesInNext | (3u << 8);
    f.method = 4;
    f.filterHeader = 1;
    f.crc = 0x89ABCDEF;
    f.attributes = 0x21;
    f.dosTime = 0x5A8B6C3D;
    f.packedSize = c.packed;
    f.unpackedSize = c.unpacked;
    f.forceLargeSizes = c.force;
    // Ten bytes: the doubled backslash is one separator followed by the letter n, and 0xE9 checks
    // that a byte above 0x7F is stored unchanged.
    f.name = "dir\\n\xE9.txt";
    const std::vector<uint8_t> h = BlockEncoder::FileHeader(f);
    SCOPED_TRACE(c.fixed);
    ASSERT_EQ(h.size(), c.fixed + f.name.size());
    ExpectSealed(h, 'D');
    const uint32_t flags = U16(h, 3);
    EXPECT_EQ((flags & LargeSizes) != 0, c.fixed == 43);
    EXPECT_EQ(flags & ~static_cast<uint32_t>(LargeSizes), HasExtras | ContinuesInNext | (3u << 8));
    EXPECT_EQ(h[7], 1);
    EXPECT_EQ(h[8], 0);
    EXPECT_EQ(h[9], 0);
    EXPECT_EQ(h[10], 20);
    EXPECT_EQ(h[11], 20);
    EXPECT_EQ(h[12], 4);
    EXPECT_EQ(U32(h, 13), 0x89ABCDEFu);
    EXPECT_EQ(U32(h, 17), 0x21u);
    EXPECT_EQ(U32(h, 21), 0x5A8B6C3Du);
    // The low halves stay at 25 and 29 in both forms. Packed size 0x500000001 puts 1 here and 5 at
    // 33.
    EXPECT_EQ(U32(h, 25), static_cast<uint32_t>(c.packed));
    EXPECT_EQ(U32(h, 29), static_cast<uint32_t>(c.unpacked));
    size_t nameAt = 35;
    if (c.fixed == 43) {
      EXPECT_EQ(U32(h, 33), static_cast<uint32_t>(c.packed >> 32));
      EXPECT_EQ(U32(h, 37), static_cast<uint32_t>(c.unpacked >> 32));
      nameAt = 43;
    }
    // The name's 16-bit length sits directly before the name, at 33 in the small form and 41 in
    // the large.
    EXPECT_EQ(U16(h, nameAt - 2), f.name.size());
    EXPECT_EQ(std::string(h.begin() + nameAt, h.end()), f.name);
  }
}

TEST(PackerBlockEncoder, PatchKeepsTheFormAndRefusesToOutgrowIt) {
  FileHeaderFields f;
  f.name = "a";
  std::vector<uint8_t> small = BlockEncoder::FileHeader(f);
  // Patching rewrites checksum-covered fields in place, so the block must be sealed again
  // afterwards, which the next check confirms.
  ASSERT_TRUE(BlockEncoder::PatchFileHeader(&small, 0x12345678, 99, 100));
  ExpectSealed(small, 'D');
  EXPECT_EQ(U32(small, 13), 0x12345678u);
  EXPECT_EQ(U32(small, 25), 99u);
  EXPECT_EQ(U32(small, 29), 100u);
  // The unpacked size needs 33 bits and the small form has no high half to hold it, so the patch
  // is refused although the packed size fits.
  EXPECT_FALSE(BlockEncoder::PatchFileHeader(&small, 0, 1, 0x100000000ull));

  // Reserves the high halves up front, since a patch cannot lengthen the header later.
  f.forceLargeSizes = true;
  std::vector<uint8_t> large = BlockEncoder::FileHeader(f);
  ASSERT_TRUE(BlockEncoder::PatchFileHeader(&large, 1, 0x200000003ull, 0x400000005ull));
  ExpectSealed(large, 'D');
  EXPECT_EQ(U32(large, 25), 3u);
  EXPECT_EQ(U32(large, 29), 5u);
  EXPECT_EQ(U32(large, 33), 2u);
  EXPECT_EQ(U32(large, 37), 4u);
}

TEST(PackerBlockEncoder, FolderCommentTimesAndEndBlocks) {
  const std::vector<uint8_t> folder = BlockEncoder::FolderHeader(HasExtras, 0x10, "docs\\sub");
  // 13 is the 7-byte prefix, 4 bytes of attributes and the 2-byte name length; the name adds 8.
  ASSERT_EQ(folder.size(), 13u + 8u);
  ExpectSealed(folder, 'V');
  EXPECT_EQ(U32(folder, 7), 0x10u);
  EXPECT_EQ(U16(folder, 11), 8u);

  const std::vector<uint8_t> comment = BlockEncoder::CommentBlock("hello");
  // 13 bytes of header and the five characters, stored as they are.
  ASSERT_EQ(comment.size(), 18u);
  ExpectSealed(comment, 'C');
  EXPECT_EQ(U16(comment, 3), 0u);  // ANSI: neither OEM nor UTF-16
  EXPECT_EQ(std::string(comment.begin() + 13, comment.end()), "hello");

  EntryTimes t;
  // No byte value repeats across the three times, so swapped halves or swapped fields would show.
  t.creation = MakeFileTime(0x0102030405060708ull);
  t.lastAccess = MakeFileTime(0x1112131415161718ull);
  t.lastWrite = MakeFileTime(0x2122232425262728ull);
  const std::vector<uint8_t> times = BlockEncoder::TimesRecord(t, true);
  // 7 bytes of prefix, a 4-byte tag and three 8-byte times from offset 11, each with its low half
  // first.
  ASSERT_EQ(times.size(), 35u);
  ExpectSealed(times, 'I');
  EXPECT_EQ(U16(times, 3), HasExtras);
  EXPECT_EQ(memcmp(&times[7], "PHTK", 4), 0);
  EXPECT_EQ(U32(times, 11), 0x05060708u);
  EXPECT_EQ(U32(times, 15), 0x01020304u);
  EXPECT_EQ(U32(times, 19), 0x15161718u);
  EXPECT_EQ(U32(times, 27), 0x25262728u);
  EXPECT_EQ(U32(times, 31), 0x21222324u);

  const std::vector<uint8_t> end = BlockEncoder::EndBlock();
  // An end block is the bare prefix, so its size field holds 7.
  ASSERT_EQ(end.size(), 7u);
  ExpectSealed(end, 'S');
}

}  // namespace
}  // namespace tka
