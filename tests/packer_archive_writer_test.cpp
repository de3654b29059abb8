// Writer -> reader round trips on real files: trees, volume sets, comments, the header forms.
#include <gtest/gtest.h>

#include <string.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <map>
#include <string>
#include <vector>

#include "archive/tka_archive.h"
#include "packer/archive_writer.h"
#include "packer/source_tree.h"
#include "packer/stored_stream.h"
#include "platform/crc32.h"
#include "platform/path.h"
#include "platform/text.h"
#include "tests/archive_builder.h"

namespace tka {
namespace {

const char kCafe[] = "caf\xE9.txt";  // ANSI everywhere; the platform layer speaks UTF-8 to Linux

// Only gathers the entries, so that DeleteTree changes the folder after ListFolder has finished
// walking it and not during the walk.
bool DeleteVisit(void* user, const FindData& entry) {
  static_cast<std::vector<FindData>*>(user)->push_back(entry);
  return true;
}

// Deletes depth first, because a folder can be removed only once it is empty. Results are ignored:
// this is cleanup, and a file that stays behind must not fail a test.
void DeleteTree(const std::string& folder) {
  std::vector<FindData> children;
  ListFolder(folder.c_str(), DeleteVisit, &children);
  for (const FindData& child : children) {
    const std::string path = folder + "\\" + child.name;
    if (child.attributes & kAttrDirectory) {
      DeleteTree(path);
    } else {
      // Windows refuses to delete a file that is marked read-only, so the attributes go first.
      ClearAttributes(path.c_str());
      FileDelete(path.c_str());
    }
  }
  RemoveFolder(folder.c_str());
}

// Deterministic bytes that no run-length trick can shorten.
using tka_test::Noise;

// Reads a little-endian number: the bytes 01 00 01 00 give 65537. Each char is made unsigned
// first, since a plain char of 0x80 or more may be negative and would spill ones into the higher
// bytes. The caller makes sure that at + 3 lies inside the string.
uint32_t U32At(const std::string& b, size_t at) {
  return static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8) |
         (static_cast<uint8_t>(b[at + 2]) << 16) | (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 3])) << 24);
}
uint16_t U16At(const std::string& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}

// A file that cannot be opened gives the text "<missing>" rather than an empty string, so a
// missing file is never taken for an empty one when contents are compared. The static buffer keeps
// 64 KiB off the stack.
std::string ReadWholeFile(const std::string& path) {
  std::string out;
  FileHandle file = FileOpen(path.c_str(), "rb");
  if (file == InvalidFile()) return "<missing>";
  static char buffer[65536];
  uint32_t got;
  while ((got = FileRead(file, buffer, sizeof buffer)) != 0 && got != kReadFailed) out.append(buffer, got);
  FileClose(file);
  return out;
}

// Gives each test its own temporary folder. Pack goes through SourceTree and ArchiveWriter, while
// Extract and List go through TkaArchive, so a round trip compares two separate implementations of
// the format instead of the writer with itself.
class PackerArchiveWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[kPathSize];
    ASSERT_TRUE(GetTempFolder(temp, sizeof(temp)));
    char name[kPathSize];
    // A name from MakeTempName may already be taken by the time the folder is made. MakeDirectory
    // then fails, root_ stays empty and the next round tries another name, up to 100 times.
    for (int i = 0; i < 100 && root_.empty(); ++i) {
      ASSERT_TRUE(MakeTempName(temp, ".tkw", name, sizeof(name)));
      if (MakeDirectory(name)) root_ = name;
    }
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override {
    // GoogleTest calls TearDown even after a failed SetUp. With root_ still empty, DeleteTree
    // would build paths that start at the root of the drive.
    if (!root_.empty()) DeleteTree(root_);
  }

  // Joins with a backslash on every system, as the platform layer's functions take it. A test that
  // calls the POSIX functions directly has to turn the backslashes into slashes first.
  std::string Path(const std::string& name) const { return root_ + "\\" + name; }

  // Creates the missing parent folders, then writes the content in one call. A failing ASSERT
  // leaves only this helper, not the test that called it, so the test goes on with the failure
  // recorded.
  void WriteFile(const std::string& name, const std::string& content) {
    ASSERT_TRUE(EnsureFolder(CopyFolderPartOf(Path(name)).c_str()));
    FileHandle file = FileOpen(Path(name).c_str(), "wb");
    ASSERT_NE(InvalidFile(), file);
    ASSERT_EQ(content.size(), FileWrite(file, content.data(), static_cast<uint32_t>(content.size())));
    ASSERT_TRUE(FileClose(file));
  }

  static std::string CopyFolderPartOf(const std::string& path) {
    char folder[kPathSize];
    CopyFolderPart(path.c_str(), folder, sizeof folder);
    return folder;
  }

  static std::string ReadAll(const std::string& path) { return ReadWholeFile(path); }

  // Packs the given paths into archive with the writer, as `tka a` does.
  void Pack(const std::string& archive, const std::vector<std::string>& paths, WriterOptions options,
            std::vector<std::string>* volumes = nullptr) {
    SourceTree tree;
    // The archive may lie inside one of the packed folders. Excluding it before the paths are
    // added keeps it from becoming an entry of itself.
    tree.Exclude(archive);
    for (const std::string& p : paths) ASSERT_TRUE(tree.Add(p)) << tree.Error();
    ArchiveWriter writer;
    ASSERT_TRUE(writer.Create(archive, options)) << writer.Error();
    for (const SourceItem& item : tree.Items()) {
      EntryInfo entry;
      std::string why;
      ASSERT_TRUE(tree.MakeEntry(item, &entry, &why)) << why;
      if (item.isFolder) {
        ASSERT_TRUE(writer.AddFolder(entry)) << writer.Error();
      } else {
        // The data come from item.path, the place on disk, while the entry carries the name to be
        // stored. The two differ, for example, when an item was renamed.
        StoredStream data(item.path);
        ASSERT_TRUE(data.Open()) << item.path;
        ASSERT_TRUE(writer.AddFile(entry, &data)) << writer.Error();
      }
    }
    // The volume list is read only after Finish, when the set is complete. If an ASSERT above
    // fails, Pack returns early and the caller's list stays as it was, which the callers notice by
    // checking its size.
    ASSERT_TRUE(writer.Finish()) << writer.Error();
    if (volumes != nullptr) *volumes = writer.Volumes();
  }

  // Extracts with the reader; gives its result.
  uint32_t Extract(const std::string& archive, const std::string& destination) {
    // Unpacks everything below destination. A failure to open is returned at once; otherwise the
    // result is the reader's last code after the extraction.
    TkaArchive reader;
    uint32_t code = reader.Open(archive.c_str());
    if (code != Ok) return code;
    ExtractOptions o;
    memset(&o, 0, sizeof o);
    // The structure carries its own size. The memset before it leaves every option that is not
    // named here at zero.
    o.size = sizeof o;
    o.usePaths = 1;
    o.restoreFileTimes = 1;
    TextCopy(o.destination, destination.c_str(), sizeof o.destination);
    reader.SetOptions(kExtractOptionsType, &o);
    PatternList* all = reader.NewList(kPatternListKind);
    // The pattern has to match names without a dot too: the tree test expects "src\empty folder\"
    // to be found with it.
    reader.AddPattern(all, "*.*");
    reader.Extract(all, nullptr, nullptr);
    // The code is fetched before the list is freed and the reader closed, so that it is the
    // extraction's own result.
    code = reader.LastResult();
    reader.FreeList(all);
    reader.Close();
    return code;
  }

  // Lists with the reader: name -> copy of the fields that matter.
  struct Listed {
    uint64_t packed, unpacked;
    uint32_t attributes, dosTime, crc;
    std::string comment;
    bool hasTimes;
  };
  // Returns the entries keyed by stored name, so two entries of the same name would count as one.
  // The strings are copied because the lists are freed and the reader closed before the return. If
  // the archive does not open, the map is empty and the outputs other than code are left
  // untouched.
  std::map<std::string, Listed> List(const std::string& archive, uint32_t* code, ArchiveInfo* info = nullptr,
                                     std::string* archiveComment = nullptr) {
    std::map<std::string, Listed> out;
    TkaArchive reader;
    *code = reader.Open(archive.c_str());
    if (*code != Ok) return out;
    // Taken while the archive is open, and with its explicit length, so a zero byte inside the
    // comment would not cut it short.
    if (archiveComment != nullptr && reader.ArchiveComment() != nullptr)
      archiveComment->assign(reader.ArchiveComment(), reader.ArchiveCommentLength());
    PatternList* all = reader.NewList(kPatternListKind);
    reader.AddPattern(all, "*.*");
    EntryList* entries = reader.NewList(kEntryListKind);
    ArchiveInfo local;
    memset(&local, 0, sizeof local);
    reader.List(all, nullptr, nullptr, entries, info != nullptr ? info : &local);
    *code = reader.LastResult();
    for (PtrNode* n = entries->first; n != nullptr; n = n->next) {
      const FileEntry* e = static_cast<const FileEntry*>(n->element);
      Listed l{e->packedSize, e->unpackedSize, e->attributes, e->dosTime, e->storedCrc,
               e->comment ? std::string(e->comment, e->commentLength) : std::string(), e->hasFileTimes != 0};
      out[e->name] = l;
    }
    reader.FreeList(all);
    reader.FreeList(entries);
    reader.Close();
    return out;
  }

  // Empty until SetUp has made the folder; SetUp's loop and TearDown both rely on that.
  std::string root_;
};

// Packs a tree, lists it, extracts it to another folder and compares every file with its source.
// The names are chosen for their traps: double dots, a leading dot, double spaces, punctuation, an
// accent and an empty file.
TEST_F(PackerArchiveWriter, TreeRoundTripKeepsNamesContentsAndTimes) {
  const std::string big = Noise(200000, 7);  // several copy buffers and more than 64 KiB
  const std::map<std::string, std::string> files = {
      {"src\\empty.txt", ""},
      {"src\\big.bin", big},
      {"src\\nested\\deeper\\deepest\\leaf.txt", "leaf"},
      {"src\\odd name with  spaces.txt", "spaces"},
      {"src\\a..b", "dots inside a name"},
      {"src\\.hidden", "leading dot"},
      {std::string("src\\") + kCafe, "accent"},
      {"src\\semi;colon,=+[]{}'#&.txt", "punctuation"},
  };
  for (const auto& f : files) WriteFile(f.first, f.second);
  ASSERT_TRUE(MakePath(Path("src\\empty folder").c_str()));

  Pack(Path("src\\self.tka"), {Path("src")}, WriterOptions());  // the archive lies inside its own tree
  ASSERT_EQ(Ok, Extract(Path("src\\self.tka"), Path("out")));

  uint32_t code;
  std::map<std::string, Listed> listed = List(Path("src\\self.tka"), &code);
  ASSERT_EQ(Ok, code);
  EXPECT_EQ(0u, listed.count("src\\self.tka")) << "the archive must not pack itself";
  EXPECT_EQ(1u, listed.count("src\\empty folder\\"));
  // This folder was made only as a parent of leaf.txt, yet it has an entry of its own. Folders are
  // listed with a trailing backslash, which tells them from files.
  EXPECT_EQ(1u, listed.count("src\\nested\\deeper\\"));
  EXPECT_EQ(1u, listed.count("src\\caf\xE9.txt")) << "names are Windows-1252 inside the archive";

  for (const auto& f : files) {
    SCOPED_TRACE(f.first);
    const std::string stored = f.first;
    ASSERT_EQ(1u, listed.count(stored));
    const Listed& l = listed[stored];
    EXPECT_EQ(f.second.size(), l.unpacked);
    // StoredStream does not compress, so the packed size equals the unpacked one, also for the
    // empty file.
    EXPECT_EQ(f.second.size(), l.packed);
    EXPECT_EQ(crc32Update(0xFFFFFFFFu, f.second.data(), f.second.size()), l.crc);
    EXPECT_TRUE(l.hasTimes);
    // The reader writes names as stored; the platform layer gives them the system's spelling.
    EXPECT_EQ(f.second, ReadAll(Path("out\\" + stored)));
    FindData source, copy;
    ASSERT_TRUE(FindFile(Path(f.first).c_str(), &source));
    ASSERT_TRUE(FindFile(Path("out\\" + stored).c_str(), &copy));
    // The times are compared exactly, with no rounding allowed. This needs the file times kept in
    // the entry, as the DOS time counts in steps of two seconds.
    EXPECT_EQ(FileTimeValue(source.lastWriteTime), FileTimeValue(copy.lastWriteTime));
    EXPECT_EQ(source.attributes, copy.attributes);
  }
  EXPECT_TRUE(IsDirectory(Path("out\\src\\empty folder").c_str()));
}

// 150000 bytes do not fit into two volumes of 65536, and three leave 46608 bytes for all headers,
// so the set has exactly three parts: a first, a middle and a last one, which covers each
// combination of the continuation flags.
TEST_F(PackerArchiveWriter, SplitEntrySpansThreeVolumesWithWholeSizeAndCrcInEveryPart) {
  const std::string data = Noise(150000, 3);
  WriteFile("in\\f.bin", data);
  WriterOptions options;
  options.volumeSize = 65536;
  std::vector<std::string> volumes;
  Pack(Path("set.tka"), {Path("in\\f.bin")}, options, &volumes);
  ASSERT_EQ(3u, volumes.size());
  EXPECT_EQ(Path("set.001"), volumes[1]);
  EXPECT_EQ(Path("set.002"), volumes[2]);

  const uint32_t crc = crc32Update(0xFFFFFFFFu, data.data(), data.size());
  uint64_t packedSum = 0;
  const uint32_t expectedFlags[3] = {ContinuesInNext, ContinuedFromPrevious | ContinuesInNext,
                                     ContinuedFromPrevious};
  for (size_t v = 0; v < 3; ++v) {
    SCOPED_TRACE(v);
    const std::string bytes = ReadAll(volumes[v]);
    ASSERT_LE(bytes.size(), 65536u);
    // A block starts with a 2-byte CRC, the type letter at offset 2, the flags at 3 and its size
    // at 5. The archive header is 25 bytes long, so the entry's fields below are found at 25 plus
    // their offset.
    const uint32_t archiveFlags = U16At(bytes, 3);
    EXPECT_TRUE(archiveFlags & MultiVolume);
    EXPECT_EQ(v == 2, (archiveFlags & LastVolume) != 0);
    // The entry part right behind the archive header.
    ASSERT_EQ('D', bytes[25 + 2]);
    const uint32_t flags = U16At(bytes, 25 + 3);
    EXPECT_EQ(expectedFlags[v], flags & (ContinuedFromPrevious | ContinuesInNext));
    // The CRC and the unpacked size describe the whole file in every part. Only the packed size
    // belongs to the part, which is why those are added up and compared with the file's size at
    // the end.
    EXPECT_EQ(crc, U32At(bytes, 25 + 13));
    EXPECT_EQ(data.size(), U32At(bytes, 25 + 29));
    packedSum += U32At(bytes, 25 + 25);
    // The end block is 7 bytes long, so its type letter stands 5 bytes before the end of the file.
    EXPECT_EQ('S', bytes[bytes.size() - 7 + 2]) << "every volume ends with an end block";
  }
  EXPECT_EQ(data.size(), packedSum);
  EXPECT_EQ(65536u, ReadAll(volumes[0]).size()) << "full volumes are filled to the byte";

  uint32_t code;
  ArchiveInfo info;
  std::map<std::string, Listed> listed = List(Path("set.tka"), &code, &info);
  ASSERT_EQ(Ok, code);
  ASSERT_EQ(1u, listed.size());
  EXPECT_EQ(data.size(), listed["f.bin"].packed) << "the parts are listed as one entry";
  EXPECT_EQ(1u, info.multiVolume);
  ASSERT_EQ(Ok, Extract(Path("set.tka"), Path("out")));
  EXPECT_EQ(data, ReadAll(Path("out\\f.bin")));
}

// Tries file sizes around the point where one volume is just full. An entry that fits exactly must
// not open a second volume, and an empty file still needs its header in a single one.
TEST_F(PackerArchiveWriter, VolumeBoundaryNeverLeavesAnEmptyPart) {
  // Volume of V bytes: 25 archive header + entry header (35 + 5-byte name + 35 PHTK, + 15 UXTK on POSIX)
  // + data + 7 end.
#ifdef _WIN32
  const size_t unixRecord = 0;
#else
  const size_t unixRecord = 15;
#endif
  const uint64_t volumeSize = 4096;
  // On Windows this is 4096 - 25 - 75 - 7 = 3989, elsewhere 15 less, 3974. A file of that size
  // fills the volume to the last byte; one byte more gives a second volume whose part holds that
  // single byte.
  const size_t room = static_cast<size_t>(volumeSize) - 25 - (35 + 5 + 35 + unixRecord) - 7;
  struct Case {
    size_t size;
    size_t volumes;
  } const cases[] = {{room - 1, 1}, {room, 1}, {room + 1, 2}, {0, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    const std::string data = Noise(c.size, static_cast<uint32_t>(c.size));
    WriteFile("b\\f.bin", data);
    WriterOptions options;
    options.volumeSize = volumeSize;
    std::vector<std::string> volumes;
    Pack(Path("edge.tka"), {Path("b\\f.bin")}, options, &volumes);
    ASSERT_EQ(c.volumes, volumes.size());
    const std::string first = ReadAll(volumes[0]);
    // A set of one volume is a plain archive.
    EXPECT_EQ(c.volumes > 1, (U16At(first, 3) & MultiVolume) != 0);
    if (c.volumes == 2) {
      EXPECT_EQ(1u, U32At(ReadAll(volumes[1]), 25 + 25)) << "the second part holds the last byte";
    }
    ASSERT_EQ(Ok, Extract(Path("edge.tka"), Path("out")));
    EXPECT_EQ(data, ReadAll(Path("out\\f.bin")));
    // All cases use the same names. Without this, an old out\f.bin or edge.001 would still be
    // there when the next case runs.
    for (const std::string& v : volumes) FileDelete(v.c_str());
    DeleteTree(Path("out"));
  }
}

TEST_F(PackerArchiveWriter, ArchiveAndEntryCommentsReadBack) {
  WriteFile("c\\a.txt", "a");
  // Uses the writer directly, because Pack has no way to give an entry a comment.
  ArchiveWriter writer;
  WriterOptions options;
  options.comment = "Archive comment \xE9\xFC";
  ASSERT_TRUE(writer.Create(Path("c.tka"), options));
  EntryInfo folder;
  folder.name = "docs\\";  // a trailing backslash is the writer's to drop
  folder.attributes = kAttrDirectory;
  folder.comment = "folder note";
  ASSERT_TRUE(writer.AddFolder(folder));
  EntryInfo file;
  file.name = "docs\\a.txt";
  file.attributes = kAttrArchive;
  file.dosTime = 0x5A8B6C3D;
  file.comment = std::string(kMaxCommentText, 'x');  // the longest comment a block holds
  StoredStream data(Path("c\\a.txt"));
  ASSERT_TRUE(data.Open());
  ASSERT_TRUE(writer.AddFile(file, &data)) << writer.Error();
  // One character above the limit. The refusal must leave the writer usable: Finish still succeeds
  // afterwards, and the archive reads back with the two earlier entries.
  EntryInfo tooLong = file;
  tooLong.comment += "x";
  EXPECT_FALSE(writer.AddFile(tooLong, &data));
  EXPECT_EQ(BadArgument, writer.ErrorCode());
  ASSERT_TRUE(writer.Finish());

  uint32_t code;
  ArchiveInfo info;
  std::string archiveComment;
  std::map<std::string, Listed> listed = List(Path("c.tka"), &code, &info, &archiveComment);
  ASSERT_EQ(Ok, code);
  EXPECT_EQ(options.comment, archiveComment);
  EXPECT_EQ(3u, info.commentFlags);
  // The name was given with its trailing backslash and comes back with exactly one, so the writer
  // does not double it.
  EXPECT_EQ("folder note", listed["docs\\"].comment);
  EXPECT_EQ(file.comment, listed["docs\\a.txt"].comment);
  EXPECT_EQ(0x5A8B6C3Du, listed["docs\\a.txt"].dosTime);
  // The entry was given only a DOS time, so no file times are stored for it.
  EXPECT_FALSE(listed["docs\\a.txt"].hasTimes);
  ASSERT_EQ(Ok, Extract(Path("c.tka"), Path("out")));
  EXPECT_EQ("a", ReadAll(Path("out\\docs\\a.txt")));
}

TEST_F(PackerArchiveWriter, LargeSizesHeaderIsReadWithBothHighHalves) {
  // A header announcing more than 4 GiB, without the data: the listing reads the sizes, and the walk
  // ends at the end of the file.
  std::string bytes;
  auto add = [&bytes](const std::vector<uint8_t>& block) { bytes.append(block.begin(), block.end()); };
  add(BlockEncoder::ArchiveHeader(0));
  FileHeaderFields f;
  f.name = "huge.bin";
  // The halves differ on purpose: this is high 1, low 0x40000001, and the unpacked size is high 2,
  // low 0x80000002. A dropped high half, or one taken from the other size, changes a listed
  // number.
  f.packedSize = 0x140000001ull;
  f.unpackedSize = 0x280000002ull;
  f.crc = 0x12345678;
  f.attributes = kAttrArchive;
  add(BlockEncoder::FileHeader(f));
  WriteFile("large.tka", bytes);
  uint32_t code;
  // The code is not checked, as the file ends long before the announced data would.
  std::map<std::string, Listed> listed = List(Path("large.tka"), &code);
  ASSERT_EQ(1u, listed.size());
  EXPECT_EQ(0x140000001ull, listed["huge.bin"].packed);
  EXPECT_EQ(0x280000002ull, listed["huge.bin"].unpacked);
  EXPECT_EQ(0x12345678u, listed["huge.bin"].crc);
}

TEST_F(PackerArchiveWriter, RefusesWhatTheFormatCannotHold) {
  ArchiveWriter writer;
  WriterOptions options;
  options.volumeSize = 40;  // not even an archive header and an end block with a comment
  options.comment = "comment";
  EXPECT_FALSE(writer.Create(Path("x.tka"), options));
  EXPECT_EQ(BadArgument, writer.ErrorCode());

  options.comment.clear();
  options.volumeSize = 100;  // room for the headers, not for a long-named entry
  ASSERT_TRUE(writer.Create(Path("x.tka"), options));
  EntryInfo entry;
  // The header alone takes 35 + 60 = 95 bytes, while 100 - 25 - 7 leaves only 68 for an entry.
  // Splitting cannot help, since only data is spread over volumes, not a header.
  entry.name = std::string(60, 'n');
  EXPECT_FALSE(writer.AddFolder(entry));
  EXPECT_EQ(BadArgument, writer.ErrorCode());
  writer.Abort();
  EXPECT_FALSE(FileExists(Path("x.tka").c_str())) << "Abort deletes what was written";
  EXPECT_FALSE(FileExists(Path("x.001").c_str()));

  EXPECT_TRUE(ArchiveWriter::ValidName(std::string(270, 'a')));
  EXPECT_FALSE(ArchiveWriter::ValidName(std::string(271, 'a')));
  EXPECT_FALSE(ArchiveWriter::ValidName(""));
  // The length is passed explicitly; a plain literal would end at the zero byte and test the valid
  // name "a" instead.
  EXPECT_FALSE(ArchiveWriter::ValidName(std::string("a\0b", 3)));
#ifndef _WIN32
  // Names the platform layer reports as having no ANSI form are gathered, a folder with its contents,
  // under a substitute; a character Windows-1252 has is stored in its ANSI form.
  SourceTree tree;
  WriteFile("n\\\x80.txt", "euro");  // U+20AC on disk
  ASSERT_TRUE(MakePath(Path("m\\k").c_str()));
  std::string m = Path("m");
  // mkdir is called directly below, since the platform layer's ANSI names cannot express this
  // folder. It needs slashes where Path gives backslashes.
  for (char& c : m) c = c == '\\' ? '/' : c;
  ASSERT_EQ(0, mkdir((m + "/\xE3\x81\x82").c_str(), 0755));  // hiragana, not in Windows-1252
  ASSERT_EQ(0, mkdir((m + "/\xE3\x81\x82/inside").c_str(), 0755));
  ASSERT_TRUE(tree.Add(Path("n")));
  ASSERT_TRUE(tree.Add(Path("m")));
  EntryInfo e;
  std::string why;
  ASSERT_EQ(6u, tree.Items().size()) << "n, n\\\x80.txt, m, m\\_, m\\_\\inside, m\\k";
  EXPECT_TRUE(tree.MakeEntry(tree.Items()[1], &e, &why)) << why;
  EXPECT_EQ("n\\\x80.txt", e.name);
  EXPECT_TRUE(tree.MakeEntry(tree.Items()[3], &e, &why)) << why;
  EXPECT_EQ("m\\_", e.name);
  // The flag marks a name that was replaced. The folder inside keeps its own name, but its stored
  // path runs through the substitute.
  EXPECT_TRUE(tree.Items()[3].renamed);
  EXPECT_EQ("m\\_\\inside", tree.Items()[4].name);
  EXPECT_TRUE(tree.MakeEntry(tree.Items()[5], &e, &why)) << why;
  EXPECT_EQ("m\\k", e.name);
  // Removed here with the system's calls, the inner folder first, because TearDown's DeleteTree
  // works with ANSI names and this folder has none.
  rmdir((m + "/\xE3\x81\x82/inside").c_str());
  rmdir((m + "/\xE3\x81\x82").c_str());
#endif
}

// A signer that records what it was given and returns a recognisable record.
class FakeSigner : public RecordSigner {
 public:
  // The size announced here must equal what MakeRecord delivers; the test below counts on 520
  // bytes between the covered part and the end block.
  size_t RecordSize() const override { return 520; }
  bool MakeRecord(const std::string& volumePath, uint64_t coveredSize, std::vector<uint8_t>* record,
                  std::string* error) override {
    path = volumePath;
    covered = coveredSize;
    // Reads the volume from disk at the moment of signing, so the test can later see exactly what
    // a real signer would have had before it.
    seenBytes = ReadWholeFile(volumePath);
    record->assign(520, 0xA5);
    return true;
  }
  std::string path;
  uint64_t covered = 0;
  std::string seenBytes;
};

TEST_F(PackerArchiveWriter, SignerGetsTheFinishedLastVolumeAndItsRecordPrecedesTheEndBlock) {
  WriteFile("s\\f.bin", Noise(9000, 5));
  // Zero sets no size limit and gives a single archive; 4096 splits the 9000 bytes over several
  // volumes, of which only the last is handed to the signer.
  for (uint64_t volumeSize : {uint64_t(0), uint64_t(4096)}) {
    SCOPED_TRACE(volumeSize);
    FakeSigner signer;
    WriterOptions options;
    options.volumeSize = volumeSize;
    // Only the pointer is copied along with the options, so the signer has to outlive Pack, and
    // its records can be read afterwards.
    options.signer = &signer;
    std::vector<std::string> volumes;
    Pack(Path("signed.tka"), {Path("s\\f.bin")}, options, &volumes);
    EXPECT_EQ(volumes.back(), signer.path);
    const std::string last = ReadAll(volumes.back());
    // The covered size is also the offset of the record: the file is the covered bytes, then 520
    // bytes of record, then the 7-byte end block, with nothing between or after them.
    ASSERT_EQ(signer.covered + 520 + 7, last.size());
    EXPECT_EQ(last.substr(0, signer.covered), signer.seenBytes) << "the volume was complete when signed";
    EXPECT_EQ(std::string(520, '\xA5'), last.substr(signer.covered, 520));
    EXPECT_EQ('S', last[last.size() - 7 + 2]);
    for (const std::string& v : volumes) {
      const std::string bytes = ReadAll(v);
      EXPECT_TRUE(U16At(bytes, 3) & Signed) << v;
      if (volumeSize != 0) {
        EXPECT_LE(bytes.size(), volumeSize);
      }
    }
    // The last volume's header was final (LastVolume set) before the signer read it.
    EXPECT_EQ(volumes.size() > 1, (U16At(signer.seenBytes, 3) & LastVolume) != 0);
    for (const std::string& v : volumes) FileDelete(v.c_str());
  }
}

// Stands in for the header cipher: XOR with a key byte, padded to 16-byte blocks, behind the u16 length.
class XorHeaderEncryptor : public HeaderEncryptor {
 public:
  std::vector<uint8_t> Encrypt(const std::vector<uint8_t>& plain) override {
    std::vector<uint8_t> out(2, 0);
    // Rounds up to a multiple of 16: 7 gives 16, 25 gives 32, and 32 stays 32. The length depends
    // only on the plain size, so a header that is rewritten with new values takes up the same
    // space and can be replaced in place.
    const size_t padded = (plain.size() + 15) / 16 * 16;
    BlockEncoder::SetU16(out.data(), static_cast<uint16_t>(padded));
    for (size_t i = 0; i < padded; ++i) {
      out.push_back(static_cast<uint8_t>((i < plain.size() ? plain[i] : 0) ^ 0x5A));
    }
    return out;
  }
};

// Walks each volume block by block, undoing the XOR by applying it again, and puts the file
// together from the raw data between the headers. A wrong length or a header patched at the wrong
// place throws the walk off and fails one of the checks.
TEST_F(PackerArchiveWriter, EncryptedHeadersAreStoredAsLengthAndCiphertextAndPatchedInPlace) {
  const std::string data = Noise(5000, 11);
  WriteFile("e\\f.bin", data);
  XorHeaderEncryptor encryptor;
  WriterOptions options;
  options.headerEncryptor = &encryptor;
  options.comment = "secret";
  options.volumeSize = 3000;  // the file is split: every part header is rewritten once its size is known
  std::vector<std::string> volumes;
  Pack(Path("enc.tka"), {Path("e\\f.bin")}, options, &volumes);
  ASSERT_GE(volumes.size(), 2u);
  std::string joined;
  uint64_t packedSum = 0;
  for (size_t v = 0; v < volumes.size(); ++v) {
    SCOPED_TRACE(v);
    const std::string bytes = ReadAll(volumes[v]);
    ASSERT_LE(bytes.size(), 3000u);
    EXPECT_TRUE(U16At(bytes, 3) & HeadersEncrypted) << "the archive header itself stays plain";
    std::vector<char> types;
    size_t at = 25;
    while (at < bytes.size()) {
      // This length counts the encrypted bytes only, not its own two, hence the steps of 2 +
      // length.
      const size_t length = U16At(bytes, at);
      ASSERT_EQ(0u, length % 16);
      ASSERT_LE(at + 2 + length, bytes.size());
      std::vector<uint8_t> plain;
      for (size_t i = 0; i < length; ++i) plain.push_back(static_cast<uint8_t>(bytes[at + 2 + i]) ^ 0x5A);
      const uint16_t size = static_cast<uint16_t>(plain[5] | (plain[6] << 8));
      ASSERT_LE(size, length);
      // The CRC covers the block's own size, not the zeros that pad it to 16, so size is taken
      // from the decrypted header and not from length.
      EXPECT_EQ(static_cast<uint16_t>(plain[0] | (plain[1] << 8)), BlockHeaderCrc(plain.data(), size));
      types.push_back(static_cast<char>(plain[2]));
      at += 2 + length;
      if (plain[2] == 'D') {
        const uint32_t packed = plain[25] | (plain[26] << 8) | (plain[27] << 16) | (plain[28] << 24);
        const uint32_t crc =
            plain[13] | (plain[14] << 8) | (plain[15] << 16) | (static_cast<uint32_t>(plain[16]) << 24);
        EXPECT_EQ(crc32Update(0xFFFFFFFFu, data.data(), data.size()), crc);
        packedSum += packed;
        // The extra records (PHTK, and UXTK on POSIX), each telling whether another follows, then the data.
        for (bool more = ((plain[3] | (plain[4] << 8)) & HasExtras) != 0; more;) {
          const uint8_t flagsLow = static_cast<uint8_t>(bytes[at + 2 + 3]) ^ 0x5A;
          const uint8_t flagsHigh = static_cast<uint8_t>(bytes[at + 2 + 4]) ^ 0x5A;
          more = ((flagsLow | (flagsHigh << 8)) & HasExtras) != 0;
          at += 2 + U16At(bytes, at);
        }
        joined += bytes.substr(at, packed);
        at += packed;
      }
    }
    // Every byte of the volume belongs to a header, a record or packed data; nothing is left over
    // at the end.
    EXPECT_EQ(at, bytes.size());
    EXPECT_EQ('S', types.back());
    // The archive comment is the first block behind the archive header, and is looked for in the
    // first volume only.
    if (v == 0) {
      EXPECT_EQ('C', types.front());
    }
  }
  EXPECT_EQ(data.size(), packedSum);
  EXPECT_EQ(data, joined) << "packed data stays outside the encrypted headers";
}

// The writer and the reader form volume names in separate functions, and a set can be read only if
// both agree. The extension is replaced by the number with at least three digits, so 1000 takes
// four. A dot in a folder name is no extension: "dir.d\data" becomes "dir.d\data.002".
TEST(PackerVolumeName, MatchesTheReadersNames) {
  struct Case {
    const char* first;
    uint32_t k;
    const char* expected;
  } const cases[] = {
      {"C:\\x\\setup.exe", 1, "C:\\x\\setup.001"},   {"C:\\x\\setup.exe", 9, "C:\\x\\setup.009"},
      {"C:\\x\\setup.exe", 10, "C:\\x\\setup.010"},  {"C:\\x\\setup.exe", 100, "C:\\x\\setup.100"},
      {"C:\\x\\setup.exe", 1000, "C:\\x\\setup.1000"}, {"data", 1, "data.001"},
      {"dir.d\\data", 2, "dir.d\\data.002"},          {"a.b.c", 3, "a.b.003"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, ArchiveWriter::VolumeName(c.first, c.k));
    char reader[kNameBufferSize];
    FormVolumeName(c.first, c.k, reader);
    EXPECT_STREQ(c.expected, reader) << c.first << " " << c.k;
  }
  EXPECT_EQ("/tmp/dir.d/data.001", ArchiveWriter::VolumeName("/tmp/dir.d/data", 1));
}

}  // namespace
}  // namespace tka
