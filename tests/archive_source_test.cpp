// The archive's source of packed data: reads bounded by the part, a failed read, and the decryption of
// whole runs within the room the caller gave.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "archive/archive_source.h"
#include "archive/tka_archive.h"
#include "codec/method_dispatch.h"
#include "codec/packed_input.h"
#include "crypto/aes.h"
#include "crypto/password_keys.h"
#include "tests/archive_builder.h"

namespace tka {
namespace {

using tka_test::ArchiveBuilder;
using tka_test::ScratchFolder;

// An archive object standing in one file, its packed data from the start, with no volume after it.
struct OneFile {
  ScratchFolder dir;
  TkaArchive archive;
  ArchiveSource source;

  OneFile(const std::string& data, const char* mode = "rb") : source(&archive) {
    std::string path = dir / "packed.bin";
    EXPECT_TRUE(ArchiveBuilder::WriteFile(path, data));
    archive.archiveFile = FileOpen(path.c_str(), mode);
    EXPECT_NE(InvalidFile(), archive.archiveFile);
    source.StartEntry(data.size());
  }
  ~OneFile() {
    FileClose(archive.archiveFile);
    archive.archiveFile = InvalidFile();
  }
};

TEST(ArchiveSourceTest, ReadAsksNoMoreThanThePartHas) {
  OneFile f("0123456789");
  f.source.StartEntry(4);
  char buffer[16];
  memset(buffer, 'x', sizeof(buffer));
  EXPECT_TRUE(f.source.PartLeft());
  EXPECT_EQ(4, f.source.Read(buffer, sizeof(buffer)));
  EXPECT_EQ(0, memcmp(buffer, "0123x", 5));
  EXPECT_FALSE(f.source.PartLeft());
  EXPECT_EQ(0, f.source.Read(buffer, sizeof(buffer)));  // used up, no next part
  EXPECT_EQ('0', buffer[0]);
  EXPECT_EQ(0u, f.archive.result);
}

TEST(ArchiveSourceTest, AFailedPlatformReadStopsTheEntryWithFileError) {
  // A handle opened for writing only cannot be read; the CRC verdict keeps the code.
  OneFile f(std::string(100, 'w'), "v");
  PackedInput input(&f.archive, &f.source);
  ASSERT_TRUE(input.Init());
  MethodDispatch dispatch;
  dispatch.Init();
  EntryParams entry;
  memset(&entry, 0, sizeof(entry));
  entry.versionNeeded = kVersionNeeded;
  entry.packedSize = entry.unpackedSize = 100;
  f.archive.noWrite = true;
  DecodeEntry(dispatch, f.archive, input, entry);
  EXPECT_EQ(static_cast<uint32_t>(FileError), f.archive.result);
  dispatch.ReleaseStoredBuffer();
}

using tka_test::Noise;

TEST(ArchiveSourceTest, DecryptsInPlaceWithinTheRoomGivenAndRefusesUnknownKinds) {
  DataKey encryptKey;
  ASSERT_TRUE(DeriveDataEncryptionKey(&encryptKey, "pw", 2, 1));
  std::string plain = Noise(48, 5);
  std::string cipher = plain;
  EncryptData(reinterpret_cast<uint8_t*>(&cipher[0]), cipher.size(), encryptKey);

  // A read of 20 bytes into room for 20: the second block is cut, and nothing past the room changes.
  OneFile f(cipher);
  f.archive.entryEncryption = 1;
  ASSERT_TRUE(f.source.SetDataKey("pw", 2, 1));
  std::string buffer(64, '\x77');
  ASSERT_EQ(20, f.source.Read(&buffer[0], 20));
  EXPECT_EQ(plain.substr(0, 16), buffer.substr(0, 16));
  EXPECT_EQ(std::string(44, '\x77'), buffer.substr(20));
  EXPECT_EQ(0u, f.archive.result);

  OneFile aligned(cipher);
  aligned.archive.entryEncryption = 1;
  ASSERT_TRUE(aligned.source.SetDataKey("pw", 2, 1));
  ASSERT_EQ(16, aligned.source.Read(&buffer[0], 16));
  ASSERT_EQ(32, aligned.source.Read(&buffer[16], 48));
  EXPECT_EQ(plain, buffer.substr(0, 48));

  OneFile unknown(cipher);
  unknown.archive.entryEncryption = 3;
  EXPECT_FALSE(unknown.source.SetDataKey("pw", 2, 3));
  EXPECT_EQ(48, unknown.source.Read(&buffer[0], 48));
  EXPECT_EQ(UnsupportedVersion, unknown.archive.result);
}

TEST(ArchiveSourceTest, ParamsComeFromTheEntry) {
  FileEntry entry;
  char name[kNameBufferSize] = "x";
  entry.name = name;
  ClearFileEntry(&entry);
  entry.versionNeeded = kVersionNeeded;
  entry.method = 3;
  entry.flags = SolidEntry | (5u << 8);
  entry.packedSize = 0x123456789ull;
  entry.unpackedSize = 0x987654321ull;
  entry.storedCrc = 0xCAFEF00Du;
  entry.filterHeader = 1;
  entry.encryption = 2;
  EntryParams p = EntryParamsOf(entry);
  EXPECT_EQ(kDecoderVersion, p.versionNeeded);
  EXPECT_EQ(3u, p.method);
  EXPECT_EQ(0x123456789ull, p.packedSize);
  EXPECT_EQ(0x987654321ull, p.unpackedSize);
  EXPECT_EQ(0xCAFEF00Du, p.storedCrc);
  EXPECT_EQ(1u, p.filterHeader);
  EXPECT_TRUE(p.solid);
  EXPECT_EQ(1u << 20, p.windowSize);
  EXPECT_TRUE(p.encrypted);
  entry.flags = 0;
  entry.encryption = 0;
  p = EntryParamsOf(entry);
  EXPECT_FALSE(p.solid);
  EXPECT_EQ(32768u, p.windowSize);
  EXPECT_FALSE(p.encrypted);
}

}  // namespace
}  // namespace tka
