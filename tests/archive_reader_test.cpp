// The block walk, Open, SetOptions and List over hand-assembled archives.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "tests/archive_builder.h"
#include "tests/archive_harness.h"

namespace tka {
namespace {

using tka_test::ArchiveBuilder;
using tka_test::FileSpec;
using tka_test::Harness;
using tka_test::ScratchFolder;

// Reads the blocks of an archive file one by one, as the entry loop does.
struct Walker {
  TkaArchive archive;
  // Storage for the entry's name. The entry keeps a pointer into this array, so a copied Walker
  // would still write to the original's buffer.
  char name[kNameBufferSize];
  FileEntry entry;

  // The name pointer is set once here, although Next clears the entry before each read; the walk
  // relies on ClearFileEntry leaving that pointer in place.
  explicit Walker(const std::string& path) {
    entry.name = name;
    ClearFileEntry(&entry);
    archive.Open(path.c_str());
    // The walk has to be started before the first ReadBlock. This is an EXPECT because the ASSERT
    // macros return from the function, which a constructor does not allow.
    EXPECT_TRUE(archive.StartBlockWalk());
  }
  // Next frees the comment of the previous entry, so the comment of the last one read is left for
  // the destructor.
  ~Walker() {
    FreeEntryComment(&entry);
    archive.Close();
  }
  // The comment must be freed before the entry is cleared, or its pointer would be lost. False
  // means that the walk is over, whether at the end or through a failure; LastResult tells the two
  // apart.
  bool Next() {
    FreeEntryComment(&entry);
    ClearFileEntry(&entry);
    return archive.ReadBlock(&entry);
  }
};

// The 25-byte archive header has to lie wholly within the first 262144 bytes. A prefix of 262119
// bytes ends the header exactly at that limit, and one byte more pushes it out.
TEST(ArchiveReaderTest, ScanFindsTheHeaderBehindOtherData) {
  ScratchFolder dir;
  struct Case {
    std::string prefix;
    bool found;
  } cases[] = {
      {"", true},                                            // archive at offset 0
      {std::string(1000, 'z') + "-tka-" + std::string(50, 'q'), true},  // a false magic first
      {std::string(262144 - 25, 'z'), true},                 // the last place it fits
      {std::string(262144 - 24, 'z'), false},                // beyond the scanned bytes
  };
  for (const Case& c : cases) {
    ArchiveBuilder b;
    // An entry and an end block follow the header, so in the last case the file goes on past the
    // limit and the failure comes from the scan range, not from the end of the file.
    b.Raw(c.prefix).Archive().File("a.txt", "hello").End();
    std::string path = dir / "scan.tka";
    ASSERT_TRUE(b.WriteTo(path));
    TkaArchive a;
    a.Open(path.c_str());
    if (c.found) {
      EXPECT_EQ(0u, a.LastResult()) << c.prefix.size();
      EXPECT_EQ(c.prefix.size(), a.Blocks().archiveStart);
      // Positions count from the start of the file, not of the archive: with the 1055-byte prefix
      // the header is at 1055 and the first entry at 1080.
      EXPECT_EQ(c.prefix.size() + 25, a.Blocks().firstEntryPosition);
    } else {
      EXPECT_EQ(static_cast<uint32_t>(NotAnArchive), a.LastResult()) << c.prefix.size();
    }
    a.Close();
  }
}

// Open treats an absent file as success and just records the fact; the error appears when an
// operation needs the contents. Callers therefore cannot use the result of Open as a test for
// existence.
TEST(ArchiveReaderTest, OpenOfMissingFileIsOkAndListReportsFileError) {
  ScratchFolder dir;
  Harness h;
  EXPECT_EQ(0u, h.archive.Open((dir / "absent.tka").c_str()));
  EXPECT_TRUE(h.archive.Volumes().absent);
  h.List();
  EXPECT_EQ(static_cast<uint32_t>(FileError), h.archive.LastResult());
}

TEST(ArchiveReaderTest, ShortFilesAreNotArchives) {
  ScratchFolder dir;
  // 24 is one byte short of an archive header, while 100 is long enough but holds none. The dashes
  // used as filler match the first character of the magic, so the scan meets a possible start at
  // each byte.
  for (size_t size : {0u, 1u, 24u, 100u}) {
    std::string path = dir / "short.bin";
    ASSERT_TRUE(ArchiveBuilder::WriteFile(path, std::string(size, '-')));
    TkaArchive a;
    a.Open(path.c_str());
    EXPECT_EQ(static_cast<uint32_t>(NotAnArchive), a.LastResult()) << size;
    a.Close();
  }
}

TEST(ArchiveReaderTest, ExtrasCommentAndTimesBelongToTheEntry) {
  ScratchFolder dir;
  FileSpec f;
  f.name = "docs/readme.txt";
  f.data = "payload";
  f.flags = HasExtras | HasComment;
  // File times count units of 100 nanoseconds, so these three lie one second apart and a mix-up
  // between them would show.
  const uint64_t creation = 133000000000000000ull, access = 133000000010000000ull, write = 133000000020000000ull;
  // HasExtras on a record announces another one after it; the last record carries 0 and ends the
  // chain. The comment block comes after the records.
  f.extras = ArchiveBuilder::PhtkBlock(creation, access, write, HasExtras) +
             ArchiveBuilder::ExtraBlock("DSTK", "abc", HasExtras) + ArchiveBuilder::ExtraBlock("LATK", "", 0);
  f.comment = ArchiveBuilder::CommentBlock("entry note");
  ArchiveBuilder b;
  b.Archive().File(f).Span(3, 5, 77).Folder("sub").End();
  std::string path = dir / "a.tka";
  ASSERT_TRUE(b.WriteTo(path));

  // Walks block by block instead of calling List, because the checks need the positions and times
  // of the raw entry.
  Walker w(path);
  ASSERT_TRUE(w.Next());
  EXPECT_STREQ("docs\\readme.txt", w.name);
  EXPECT_EQ(1u, w.entry.isEntry);
  EXPECT_EQ(7u, w.entry.packedSize);
  // 35 fixed bytes plus the 15 characters of "docs/readme.txt", 50 in all.
  const uint32_t headerLength = 35 + 15;
  // headerSize takes in the extra records and the comment: 50 + 35 + 14 + 11 + 23 = 133. The three
  // records have an 11-byte frame around 24, 3 and 0 bytes of content, and the comment block adds
  // 13 bytes to its 10 characters.
  EXPECT_EQ(headerLength + 35 + 14 + 11 + 23, w.entry.headerSize);
  // Positions are absolute, hence the 25 bytes of the archive header: 25 + 50 + 35 = 110 here,
  // then 124 for the next record and 135 for the comment.
  EXPECT_EQ(25u + headerLength + 35, w.entry.dsRecordPosition);
  EXPECT_EQ(25u + headerLength + 35 + 14, w.entry.laRecordPosition);
  EXPECT_EQ(25u + headerLength + 35 + 14 + 11, w.entry.commentPosition);
  EXPECT_STREQ("entry note", w.entry.comment);
  EXPECT_EQ(10u, w.entry.commentLength);
  EXPECT_EQ(1u, w.entry.hasFileTimes);
  EXPECT_EQ(write, FileTimeValue(w.entry.lastWriteTimeUtc));
  FileTime local;
  // The entry keeps the write time in UTC and the creation time in local time. Converting the
  // expected value with the same function keeps the test independent of the machine's time zone.
  ASSERT_TRUE(UtcFileTimeToLocal(MakeFileTime(creation), &local));
  EXPECT_EQ(FileTimeValue(local), FileTimeValue(w.entry.creationTime));
  // The packed data starts after the header, the records and the comment.
  EXPECT_EQ("payload", b.bytes.substr(static_cast<size_t>(w.entry.blockPosition + w.entry.headerSize), 7));

  ASSERT_TRUE(w.Next());  // span block: 1546 trailing bytes skipped
  EXPECT_EQ(static_cast<uint32_t>('X'), w.entry.blockType);
  EXPECT_EQ(0u, w.entry.isEntry);
  EXPECT_EQ(77u, w.archive.Blocks().spanValue);
  ASSERT_TRUE(w.Next());
  EXPECT_STREQ("sub\\", w.name);
  // The end block gives false with a result of 0, which sets a normal end apart from a damaged
  // header.
  EXPECT_FALSE(w.Next());
  EXPECT_EQ(0u, w.archive.LastResult());
}

TEST(ArchiveReaderTest, CommentsInEveryEncoding) {
  ScratchFolder dir;
  std::string wide;
  // Builds little-endian UTF-16 by putting a zero after each byte, which works only for characters
  // below U+0100.
  for (char c : std::string("h\xe9llo")) {  // e-acute as U+00E9
    wide.push_back(c);
    wide.push_back(0);
  }
  struct Case {
    std::string block;
    const char* text;  // null: no comment
  } cases[] = {
      {ArchiveBuilder::CommentBlock("plain text"), "plain text"},
      {ArchiveBuilder::CommentBlock("\x82t\x82", OemText), "\xe9t\xe9"},
      {ArchiveBuilder::CommentBlock(wide, UnicodeText), "h\xe9llo"},
      {ArchiveBuilder::Block('Q', 0, std::string(6, '\0')), nullptr},  // size 13, any type letter
  };
  for (const Case& c : cases) {
    ArchiveBuilder b;
    // The comment block must directly follow the archive header whose flag announces it. The
    // reader goes by that flag and not by the block's type letter, as the last case shows with
    // 'Q'.
    b.Archive(HasComment).Raw(c.block).File("a", "x").End();
    std::string path = dir / "c.tka";
    ASSERT_TRUE(b.WriteTo(path));
    Harness h;
    h.archive.Open(path.c_str());
    EXPECT_EQ(0u, h.archive.LastResult());
    // A block of 13 bytes is 7 of block head and 6 of comment fields, with no room for text; it
    // yields a null pointer, not an empty string.
    if (c.text == nullptr) {
      EXPECT_EQ(nullptr, h.archive.ArchiveComment());
    } else {
      ASSERT_NE(nullptr, h.archive.ArchiveComment());
      EXPECT_STREQ(c.text, h.archive.ArchiveComment());
    }
    // Listing the entry shows that the walk resumes right after the comment, also when that
    // comment was empty.
    EXPECT_EQ(std::vector<std::string>{"a"}, h.List());
  }
}

TEST(ArchiveReaderTest, DamagedHeadersGiveResultCodes) {
  ScratchFolder dir;
  std::string good = ArchiveBuilder::FileHeaderBlock([] {
    FileSpec f;
    f.name = "a.txt";
    f.data = "abc";
    return f;
  }());
  std::string badCrc = good;
  // One flipped bit is enough to make the header and its checksum disagree.
  badCrc[0] ^= 1;
  std::string tinySize = ArchiveBuilder::Block('D', 0, "");
  // The block size is stored in bytes 5 and 6, low byte first. A block head alone takes 7 bytes,
  // so a size of 3 could not even cover the head being read.
  tinySize[5] = 3;  // size below 7
  tinySize[6] = 0;
  std::string shortFile = ArchiveBuilder::Block('D', 0, std::string(10, '\0'));  // size 17 < 35
  // The letter 'Z' is not what makes this comment bad, since another letter is accepted for an
  // archive comment. The six bytes ahead of the text hold digits instead of valid comment fields.
  std::string badComment = ArchiveBuilder::FileHeaderBlock([] {
    FileSpec f;
    f.name = "c";
    f.flags = HasComment;
    return f;
  }()) + ArchiveBuilder::Block('Z', 0, "0123456789");
  struct Case {
    std::string blocks;
    uint32_t code;
  } cases[] = {
      {badCrc + "abc", BadData},
      {tinySize, BadData},
      {shortFile, BadData},
      {badComment, BadData},
      {good.substr(0, 4), FileError},  // the first read comes back short
      {good.substr(0, 20), FileError},  // so does the rest of a header that has begun
  };
  for (const Case& c : cases) {
    ArchiveBuilder b;
    // No end block is added, so a header that was cut short is also the end of the file.
    b.Archive().Raw(c.blocks);
    std::string path = dir / "d.tka";
    ASSERT_TRUE(b.WriteTo(path));
    Harness h;
    h.archive.Open(path.c_str());
    // Open already reads as far as the first entry, so the damage is reported here. List must then
    // give the same code again and not replace it with success.
    EXPECT_EQ(c.code, h.archive.LastResult());
    h.List();
    EXPECT_EQ(c.code, h.archive.LastResult());
  }
}

TEST(ArchiveReaderTest, LengthsThatWrapThePositionAreDamagedData) {
  ScratchFolder dir;
  FileSpec f;
  f.name = "huge";
  f.sizesGiven = true;
  // This is 2^64 - 11. Added to a 64-bit position it wraps to a place 11 bytes before it, which
  // would send the walk backwards.
  f.packedSize = ~0ull - 10;
  f.unpackedSize = 1;
  ArchiveBuilder b;
  b.Archive().File(f).End();
  std::string path = dir / "w.tka";
  ASSERT_TRUE(b.WriteTo(path));
  Harness h;
  h.archive.Open(path.c_str());
  EXPECT_EQ(static_cast<uint32_t>(BadData), h.archive.LastResult());

  ArchiveBuilder s;  // a span block whose trailing length wraps to move backwards
  // A good entry comes first, so the damaged length lies in a later block that the walk of List
  // has to reach.
  s.Archive().File("a", "1");
  std::string body(5, '\0');
  ArchiveBuilder::Put32(body, 0);
  ArchiveBuilder::Put64(body, 0x7FFFFFFFFFFFFFF0ull);  // 2 * countB wraps to -32
  ArchiveBuilder::Put64(body, 0);
  s.Raw(ArchiveBuilder::Block('X', 0, body)).End();
  ASSERT_TRUE(s.WriteTo(path));
  Harness h2;
  h2.archive.Open(path.c_str());
  h2.List();
  EXPECT_EQ(static_cast<uint32_t>(BadData), h2.archive.LastResult());
}

TEST(ArchiveReaderTest, EncryptedHeadersReportACodeForNow) {
  ScratchFolder dir;
  ArchiveBuilder b;
  // The length 2 is given explicitly because the second byte is a zero, at which a plain literal
  // would end.
  b.Archive(HeadersEncrypted).Raw(std::string("\x10\x00", 2) + std::string(16, 'e'));
  std::string path = dir / "e.tka";
  ASSERT_TRUE(b.WriteTo(path));
  Harness h;
  h.archive.Open(path.c_str());
  // Any nonzero code satisfies this test; it does not fix which one an archive with encrypted
  // headers reports.
  EXPECT_NE(0u, h.archive.LastResult());
  h.List();
  EXPECT_NE(0u, h.archive.LastResult());
}

TEST(ArchiveReaderTest, SignedArchivesWalkUpToTheirRecord) {
  ScratchFolder dir;
  ArchiveBuilder b;
  // The entry placed behind the record would be listed if the walk went on past it, so its absence
  // from the result proves the stop.
  b.Archive(Signed).File("a", "1").Raw(ArchiveBuilder::Block('A', 0, std::string(513, 's'))).File("after", "2");
  std::string path = dir / "s.tka";
  ASSERT_TRUE(b.WriteTo(path));
  Harness h;
  h.archive.Open(path.c_str());
  EXPECT_EQ(std::vector<std::string>{"a"}, h.List());
  // The walk stops at the record; the check that follows finds this one malformed (not version 11).
  EXPECT_EQ(AuthenticityMalformed, h.archive.LastResult());
  EXPECT_TRUE(h.archive.Blocks().authenticitySeen);
  EXPECT_TRUE(h.archive.IsSigned());
}

// Without its end block an archive still lists, tests and extracts without a failure, as the stub
// expects, and every walk leaves EndBlockMissing() for a tool to report. A header cut short is damage, not
// an end: FileError.
TEST(ArchiveReaderTest, WalksMarkAnArchiveThatEndsEarly) {
  ArchiveBuilder whole;
  whole.Archive().File("a", "1").File("b", "22").End();
  // The same bytes as the complete archive up to its end block, so the first two cases differ in
  // that block alone.
  ArchiveBuilder open;
  open.Archive().File("a", "1").File("b", "22");
  ArchiveBuilder signedOne;
  signedOne.Archive(Signed).File("a", "1").Raw(ArchiveBuilder::Block('A', 0, std::string(513, 's')));
  // The block would be 47 bytes long, 7 of head and 40 of body, and 20 of them are present. The
  // reader thus finds a header that has begun, not a clean end of file.
  const std::string cutHeader = open.bytes + ArchiveBuilder::Block('D', 0, std::string(40, 'x')).substr(0, 20);
  struct Case {
    const char* what;
    std::string bytes;
    bool endMissing;
    uint32_t code;  // of List and Test
  } const cases[] = {
      {"with its end block", whole.bytes, false, 0},
      {"without an end block", open.bytes, true, 0},
      {"cut inside a header", cutHeader, false, FileError},
      {"cut inside the last file's data", whole.bytes.substr(0, whole.bytes.size() - 8), true, 0},
      {"ending at its authenticity record", signedOne.bytes, false, 0},
  };
  for (const Case& c : cases) {
    ScratchFolder dir;
    const std::string path = dir / "a.tka";
    ASSERT_TRUE(ArchiveBuilder::WriteFile(path, c.bytes));
    Harness listing;
    listing.archive.Open(path.c_str());
    listing.List();
    EXPECT_EQ(c.endMissing, listing.archive.EndBlockMissing()) << c.what << ": List";
    EXPECT_FALSE(listing.archive.VolumeMissing()) << c.what;
    // The result of listing this one is the verdict on its authenticity record, not on how the
    // walk ended, so the code column does not apply to it.
    if (c.bytes == signedOne.bytes) continue;
    EXPECT_EQ(c.code, listing.archive.LastResult()) << c.what;
    // A fresh harness for each operation keeps a mark left by List from being taken for one set by
    // Test or Extract.
    Harness test;
    test.archive.Open(path.c_str());
    test.archive.Test();
    EXPECT_EQ(c.endMissing, test.archive.EndBlockMissing()) << c.what << ": Test";
    // The case cut inside the data is 8 bytes shorter than the whole, which removes the 7-byte end
    // block and one byte of the last file. List can pass over that, but Test has to read the data,
    // so its result is not compared with the code column.
    if (c.bytes.size() >= open.bytes.size()) {
      EXPECT_EQ(c.code, test.archive.LastResult()) << c.what;
    }
    Harness extract;
    extract.archive.Open(path.c_str());
    extract.SetExtract(dir / "out");
    extract.Extract();
    EXPECT_EQ(c.endMissing, extract.archive.EndBlockMissing()) << c.what << ": Extract";
  }
}

TEST(ArchiveReaderTest, ListAndArchiveInfo) {
  ScratchFolder dir;
  FileSpec big;
  big.name = "big.bin";
  big.data = std::string(300, 'b');
  // The window exponent sits in the flags from bit 8 upwards; 32 KiB shifted left by 3 gives 256
  // KiB.
  big.flags = 3 << 8;  // window exponent 3: 256 KiB
  FileSpec encrypted;
  encrypted.name = "secret.txt";
  encrypted.data = "zz";
  encrypted.flags = EncryptedKind2 | HasComment;
  encrypted.comment = ArchiveBuilder::CommentBlock("c");
  ArchiveBuilder b;
  b.Archive(SolidArchive | HasComment).Raw(ArchiveBuilder::CommentBlock("archive note"));
  b.File(big).Folder("docs").File(encrypted).Span(0, 1, 9).End();
  std::string path = dir / "l.tka";
  ASSERT_TRUE(b.WriteTo(path));

  Harness h;
  h.archive.Open(path.c_str());
  // Left uninitialised, since List fills it in, also when no entry matches.
  ArchiveInfo info;
  std::vector<uint64_t> packed;
  std::vector<std::string> names = h.List(&info, "*.*", &packed);
  EXPECT_EQ((std::vector<std::string>{"big.bin", "docs\\", "secret.txt"}), names);
  EXPECT_EQ(2u, info.versionMajor);
  EXPECT_EQ(0u, info.versionMinor);
  EXPECT_EQ(1u, info.isVersion2);
  EXPECT_EQ(256u, info.dictionaryKiB);  // from the first entry
  // Two bits are set, and this archive has both an archive comment and a comment on an entry.
  EXPECT_EQ(3u, info.commentFlags);
  EXPECT_EQ(9u, info.spanValue);
  EXPECT_EQ(4u, info.encryptionFlags);
  EXPECT_EQ(1u, info.solid);
  EXPECT_EQ(20u, info.lastInfoByte);
  // The folder is listed by name but not counted as a file.
  EXPECT_EQ(2u, info.fileCount);
  // 300 bytes of big.bin plus 2 of secret.txt. Packed and unpacked totals are equal, which gives
  // the ratio of 100 below.
  EXPECT_EQ(302u, static_cast<uint64_t>(info.packedTotal));  // a copy: the field is packed
  EXPECT_EQ(302u, static_cast<uint64_t>(info.unpackedTotal));
  EXPECT_EQ(100u, info.ratio);
  EXPECT_EQ(0u, info.multiVolume);

  // The pre-check pattern "/" lists nothing: version 1.1, no files, ratio 0, lastInfoByte 3.
  Harness pre;
  pre.archive.Open(path.c_str());
  // The structure still holds the values of the first listing, so the zeros and the version 1.1
  // below prove that List resets it. Matching nothing is not a failure.
  EXPECT_TRUE(pre.List(&info, "/").empty());
  EXPECT_EQ(0u, pre.archive.LastResult());
  EXPECT_EQ(1u, info.versionMajor);
  EXPECT_EQ(1u, info.versionMinor);
  EXPECT_EQ(0u, info.fileCount);
  EXPECT_EQ(0u, info.ratio);
  EXPECT_EQ(3u, info.lastInfoByte);
}

TEST(ArchiveReaderTest, SetOptionsChecksSizesAndClamps) {
  TkaArchive a;
  ExtractOptions e;
  memset(&e, 0, sizeof(e));
  // One byte off is enough to be refused, and the options are then not applied: the destination
  // stays empty although a valid one was passed.
  e.size = sizeof(e) - 1;
  strcpy(e.destination, "C:\\out");
  a.SetOptions(kExtractOptionsType, &e);
  EXPECT_EQ(static_cast<uint32_t>(BadArgument), a.LastResult());
  EXPECT_STREQ("", a.Destination());

  TkaArchive b;
  e.size = sizeof(e);
  b.SetOptions(kExtractOptionsType, &e);
  EXPECT_EQ(0u, b.LastResult());
  // The stored destination gains a closing backslash, so an entry name can be appended to it
  // directly.
  EXPECT_STREQ("C:\\out\\", b.Destination());

  // The same code 13 comes out as 4096, 8192 or 32768 KiB, depending on format kind and method.
  // Code 20 falls back to 32 KiB, the same as code 0, and not to the largest size.
  struct Case {
    uint32_t code, formatKind, method, expectedKiB;
  } cases[] = {{13, 0, 3, 4096}, {13, 1, 3, 8192}, {0, 0, 3, 32}, {13, 1, 7, 32768}, {20, 1, 4, 32}};
  for (const Case& c : cases) {
    TkaArchive t;
    ArchiveOptions o;
    memset(&o, 0, sizeof(o));
    o.size = sizeof(o);
    o.dictionary = c.code;
    o.formatKind = c.formatKind;
    o.method = c.method;
    t.SetOptions(kArchiveOptionsType, &o);
    EXPECT_EQ(0u, t.LastResult());
    // The field changes its meaning on the way: the caller passes a code in it, and the stored
    // options hold a size in KiB.
    EXPECT_EQ(c.expectedKiB, t.CurrentArchiveOptions().dictionary) << c.code << " " << c.formatKind;
  }
  TkaArchive bad;
  ArchiveOptions o;
  memset(&o, 0, sizeof(o));
  o.size = sizeof(o);
  // The size is right this time, so the refusal comes from the format kind; 0 and 1 were accepted
  // above.
  o.formatKind = 2;
  bad.SetOptions(kArchiveOptionsType, &o);
  EXPECT_EQ(static_cast<uint32_t>(BadArgument), bad.LastResult());
  TkaArchive wrongType;
  wrongType.SetOptions(3, &o);
  EXPECT_EQ(static_cast<uint32_t>(BadArgument), wrongType.LastResult());
}

TEST(ArchiveReaderTest, ListServicesAndBaseOperations) {
  ArchiveHandler base;
  EXPECT_EQ(nullptr, base.NewList(2));
  EXPECT_EQ(static_cast<uint32_t>(BadArgument), base.LastResult());
  // The base class provides the list services itself but answers operations such as Test with
  // NotSupported.
  base.Test();
  EXPECT_EQ(static_cast<uint32_t>(NotSupported), base.LastResult());
  // An earlier failure does not block the object: a list can still be created after two error
  // results.
  PtrList* list = base.NewList(kPatternListKind);
  ASSERT_NE(nullptr, list);
  EXPECT_TRUE(base.AddPattern(list, "*.txt"));
  EXPECT_STREQ("*.txt", static_cast<const char*>(list->first->element));
  base.FreeList(list);
  // A null list is accepted, which Harness::Extract depends on when it is called without excludes.
  base.FreeList(nullptr);
}

}  // namespace
}  // namespace tka
