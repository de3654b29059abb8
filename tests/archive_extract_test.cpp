// Extraction and testing over hand-assembled stored archives: selection, output paths, overwrite answers,
// attributes, test mode, solid archives, hostile names and damaged data.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/archive_builder.h"
#include "tests/archive_harness.h"

namespace tka {
namespace {

using tka_test::ArchiveBuilder;
using tka_test::FileSpec;
using tka_test::Harness;
using tka_test::ReadWholeFile;
using tka_test::ScratchFolder;
using tka_test::Tree;
using Names = std::vector<std::string>;

struct Fixture {
  ScratchFolder dir;
  std::string archivePath;
  std::string out;
  explicit Fixture(const ArchiveBuilder& b) {
    archivePath = dir / "arc.tka";
    out = dir / "out";
    EXPECT_TRUE(b.WriteTo(archivePath));
    EXPECT_TRUE(MakeDirectory(out.c_str()));
  }
};

ArchiveBuilder SampleTree(uint32_t archiveFlags = 0) {
  ArchiveBuilder b;
  b.Archive(archiveFlags).Folder("docs").Folder("docs\\a");
  b.File("docs\\a\\f.txt", "fff").File("docs\\b.txt", "bbbb").File("top.dat", "t").File("docsx\\g.txt", "g").End();
  return b;
}

TEST(ArchiveExtractTest, PatternsAndPathOptions) {
  struct Case {
    Names patterns;
    Names excludes;
    uint32_t usePaths;
    const char* strip;
    Names expected;
  } cases[] = {
      {{"*.*"}, {}, 1, "", {"docs\\", "docs\\a\\", "docs\\a\\f.txt", "docs\\b.txt", "docsx\\", "docsx\\g.txt", "top.dat"}},
      {{"*.txt"}, {}, 1, "", {"docs\\", "docs\\a\\", "docs\\a\\f.txt", "docs\\b.txt", "docsx\\", "docsx\\g.txt"}},
      {{"docs\\*.txt"}, {}, 1, "", {"docs\\", "docs\\a\\", "docs\\a\\f.txt", "docs\\b.txt"}},
      {{"docs\\b.txt"}, {}, 1, "", {"docs\\", "docs\\b.txt"}},
      {{"DOCS\\B.TXT"}, {}, 1, "", {"docs\\", "docs\\b.txt"}},
      {{"b.txt"}, {}, 1, "", {}},  // a plain name matches only at the top
      {{"*.*"}, {"*.txt"}, 1, "", {"docs\\", "docs\\a\\", "top.dat"}},
      {{"*.txt"}, {}, 0, "", {"b.txt", "f.txt", "g.txt"}},
      {{"docs\\a\\f.txt", "docsx\\g.txt"}, {}, 1, "docs", {"a\\", "a\\f.txt", "docsx\\", "docsx\\g.txt"}},
      {{"/"}, {}, 1, "", {}},
  };
  for (const Case& c : cases) {
    Fixture fx(SampleTree());
    Harness h;
    h.archive.Open(fx.archivePath.c_str());
    static const char* strip;
    strip = c.strip;
    h.SetExtract(fx.out, c.usePaths, [](ExtractOptions* o) { TextCopy(o->stripPrefix, strip, sizeof(o->stripPrefix)); });
    EXPECT_EQ(0u, h.Extract(c.patterns, c.excludes));
    EXPECT_EQ(c.expected, Tree(fx.out)) << c.patterns[0] << " usePaths " << c.usePaths;
  }
}

TEST(ArchiveExtractTest, ContentsTimesAndCallbacks) {
  FileSpec f;
  f.name = "x\\data.bin";
  for (int i = 0; i < 200000; ++i) f.data.push_back(static_cast<char>(i * 7));
  f.dosTime = (45u << 25 | 3u << 21 | 4u << 16) | (10u << 11 | 20u << 5 | 15u);  // 2025-03-04 10:20:30
  ArchiveBuilder b;
  b.Archive().File(f).File("empty", "").End();
  Fixture fx(b);
  Harness h;
  h.archive.Open(fx.archivePath.c_str());
  h.SetExtract(fx.out);
  ASSERT_EQ(0u, h.Extract());
  EXPECT_EQ(f.data, ReadWholeFile(fx.out + "\\x\\data.bin"));
  bool exists = false;
  EXPECT_EQ("", ReadWholeFile(fx.out + "\\empty", &exists));
  EXPECT_TRUE(exists);
  EXPECT_EQ((Names{"\\x\\data.bin", "\\empty"}), h.started);
  ASSERT_EQ(2u, h.done.size());
  EXPECT_EQ("x\\data.bin", h.done[0].first);
  EXPECT_EQ(0u, h.done[0].second);
  EXPECT_EQ(std::vector<uint32_t>{kTotalsExtract}, h.totalsModes);
  EXPECT_EQ(std::vector<uint64_t>{200000}, h.totals);
  FindData found;
  ASSERT_TRUE(FindFile((fx.out + "\\x\\data.bin").c_str(), &found));
  FileTime local;
  FileTime utc;
  ASSERT_TRUE(DosTimeToFileTime(static_cast<uint16_t>(f.dosTime >> 16), static_cast<uint16_t>(f.dosTime), &local));
  ASSERT_TRUE(LocalFileTimeToUtc(local, &utc));
  EXPECT_EQ(FileTimeValue(utc), FileTimeValue(found.lastWriteTime));
}

TEST(ArchiveExtractTest, PhtkTimesAreRestoredExactlyWhenAsked) {
  const uint64_t write = 133500000001234567ull;  // not a whole second
  FileSpec f;
  f.name = "t.txt";
  f.data = "time";
  f.flags = HasExtras;
  f.extras = ArchiveBuilder::PhtkBlock(write, write + 10000000, write);
  for (uint32_t restore : {0u, 1u}) {
    ArchiveBuilder b;
    b.Archive().File(f).End();
    Fixture fx(b);
    Harness h;
    h.archive.Open(fx.archivePath.c_str());
    static uint32_t restoreTimes;
    restoreTimes = restore;
    h.SetExtract(fx.out, 1, [](ExtractOptions* o) { o->restoreFileTimes = restoreTimes; });
    ASSERT_EQ(0u, h.Extract());
    FindData found;
    ASSERT_TRUE(FindFile((fx.out + "\\t.txt").c_str(), &found));
    if (restore) {
      EXPECT_EQ(write, FileTimeValue(found.lastWriteTime));
    } else {
      EXPECT_NE(write, FileTimeValue(found.lastWriteTime));
    }
  }
}

TEST(ArchiveExtractTest, AttributeModes) {
  const uint32_t stored = 0x21;  // read-only + archive
  struct Case {
    uint32_t mode;
    uint32_t storedAttributes;
    bool readOnly;
  } cases[] = {{0, stored, true}, {1, 0x21, true}, {2, 0x01, true}, {3, 0x01, false}, {0, 0x20, false}};
  for (const Case& c : cases) {
    FileSpec f;
    f.name = "a.txt";
    f.data = "a";
    f.attributes = c.storedAttributes;
    ArchiveBuilder b;
    b.Archive().File(f).End();
    Fixture fx(b);
    Harness h;
    h.archive.Open(fx.archivePath.c_str());
    static uint32_t mode;
    mode = c.mode;
    h.SetExtract(fx.out, 1, [](ExtractOptions* o) { o->attributeMode = mode; });
    ASSERT_EQ(0u, h.Extract());
    uint32_t attributes = GetAttributes((fx.out + "\\a.txt").c_str());
    EXPECT_EQ(c.readOnly, (attributes & kAttrReadOnly) != 0) << "mode " << c.mode;
    // (Whether ARCHIVE can be seen cleared depends on the file system; mode 2 must show it.)
    if (c.mode == 2) {
      EXPECT_EQ(static_cast<uint32_t>(kAttrArchive), attributes & kAttrArchive);
    }
  }
}

TEST(ArchiveExtractTest, OverwriteAnswers) {
  struct Case {
    int answer;
    uint32_t replaceWithoutAsking;
    uint32_t overwriteMode;
    uint32_t expectedResult;
    const char* expectedContent;
    size_t questions;
  } cases[] = {
      {Replace, 0, 0, 0, "new", 1},
      {Skip, 0, 0, 0, "old", 1},
      {CancelAll, 0, 0, Cancelled, "old", 1},
      {ReplaceUsingDiskName, 0, 0, 0, "new", 1},
      {Skip, 1, 0, 0, "new", 0},  // replaced without asking
      {Skip, 0, 1, 0, "new", 0},  // no check at all
  };
  for (const Case& c : cases) {
    ArchiveBuilder b;
    b.Archive().File("f.txt", "new").End();
    Fixture fx(b);
    std::string target = fx.out + "\\f.txt";
    ASSERT_TRUE(ArchiveBuilder::WriteFile(target, "old"));
    ASSERT_EQ(0u, SetAttributes(target.c_str(), kAttrReadOnly));  // replace must cope with read-only
    Harness h;
    h.overwriteAnswer = c.answer;
    h.archive.Open(fx.archivePath.c_str());
    static uint32_t ask, mode;
    ask = c.replaceWithoutAsking;
    mode = c.overwriteMode;
    h.SetExtract(fx.out, 1, [](ExtractOptions* o) {
      o->replaceWithoutAsking = ask;
      o->overwriteMode = mode;
      o->attributeMode = 3;
    });
    EXPECT_EQ(c.expectedResult, h.Extract()) << "answer " << c.answer;
    EXPECT_EQ(c.expectedContent, ReadWholeFile(target)) << "answer " << c.answer;
    EXPECT_EQ(c.questions, h.overwriteAsked.size());
    if (c.answer == Skip && c.questions == 1) {
      // Skipped entries are still decoded and judged.
      ASSERT_EQ(1u, h.done.size());
      EXPECT_EQ(0u, h.done[0].second);
    }
  }
}

TEST(ArchiveExtractTest, TestModeWritesNothingAndStillJudges) {
  FileSpec bad;
  bad.name = "docs\\bad.txt";
  bad.data = "damaged";
  bad.crcGiven = true;
  bad.crc = 0x12345678;
  ArchiveBuilder b;
  b.Archive().Folder("docs").File("docs\\good.txt", "good").File(bad).End();
  Fixture fx(b);
  Harness h;
  h.archive.Open(fx.archivePath.c_str());
  h.archive.Test();
  EXPECT_EQ(static_cast<uint32_t>(CrcError), h.archive.LastResult());
  EXPECT_TRUE(Tree(fx.out).empty());
  EXPECT_EQ((Names{"\\docs\\", "\\docs\\good.txt", "\\docs\\bad.txt"}), h.started);
  ASSERT_EQ(2u, h.done.size());  // folders get no OnEntryDone in test mode
  EXPECT_EQ(static_cast<uint32_t>(CrcError), h.done[1].second);
  EXPECT_EQ(std::vector<uint32_t>{kTotalsTest}, h.totalsModes);
}

TEST(ArchiveExtractTest, ContinueOnErrorKeepsTheDamagedFile) {
  FileSpec bad;
  bad.name = "bad.txt";
  bad.data = "damaged";
  bad.crcGiven = true;
  bad.crc = 1;
  for (uint32_t continueOnError : {0u, 1u}) {
    ArchiveBuilder b;
    b.Archive().File(bad).File("after.txt", "after").End();
    Fixture fx(b);
    Harness h;
    h.archive.Open(fx.archivePath.c_str());
    static uint32_t goOn;
    goOn = continueOnError;
    h.SetExtract(fx.out, 1, [](ExtractOptions* o) { o->continueOnError = goOn; });
    uint32_t result = h.Extract();
    if (continueOnError) {
      EXPECT_EQ(0u, result);
      EXPECT_EQ((Names{"after.txt", "bad.txt"}), Tree(fx.out));
      EXPECT_EQ(static_cast<uint32_t>(CrcError), h.done[0].second);
    } else {
      EXPECT_EQ(static_cast<uint32_t>(CrcError), result);
      EXPECT_TRUE(Tree(fx.out).empty());
    }
  }
}

TEST(ArchiveExtractTest, EntryDoneRefusalCancels) {
  Fixture fx(SampleTree());
  Harness h;
  h.entryDoneAnswer = 0;
  h.archive.Open(fx.archivePath.c_str());
  h.SetExtract(fx.out);
  EXPECT_EQ(static_cast<uint32_t>(Cancelled), h.Extract());
  EXPECT_EQ(1u, h.done.size());
}

TEST(ArchiveExtractTest, SolidArchivesDecodeUnselectedEntries) {
  for (uint32_t flags : {0u, static_cast<uint32_t>(SolidArchive)}) {
    Fixture fx(SampleTree(flags));
    Harness h;
    h.archive.Open(fx.archivePath.c_str());
    h.SetExtract(fx.out);
    ASSERT_EQ(0u, h.Extract({"top.dat"}));
    EXPECT_EQ(Names{"top.dat"}, Tree(fx.out));
    if (flags) {
      EXPECT_EQ((Names{"\\docs\\", "\\docs\\a\\", "\\docs\\a\\f.txt", "\\docs\\b.txt", "\\top.dat", "\\docsx\\g.txt"}),
                h.started);
      EXPECT_EQ(4u, h.done.size());  // files only
    } else {
      EXPECT_EQ(Names{"\\top.dat"}, h.started);
    }
  }
}

TEST(ArchiveExtractTest, ArchiveOverwritingItselfIsRefused) {
  ScratchFolder dir;
  ArchiveBuilder b;
  b.Archive().File("keep.txt", "k").File("arc.tka", "evil").End();
  std::string path = dir / "arc.tka";
  ASSERT_TRUE(b.WriteTo(path));
  Harness h;
  h.archive.Open(path.c_str());
  h.SetExtract(dir.path());
  EXPECT_EQ(static_cast<uint32_t>(WouldOverwriteArchive), h.Extract());
  EXPECT_EQ(b.bytes, ReadWholeFile(path));
  Harness t;  // testing goes on
  t.archive.Open(path.c_str());
  t.archive.Test();
  EXPECT_EQ(0u, t.archive.LastResult());
}

TEST(ArchiveExtractTest, HostileNamesStayInsideTheDestination) {
  ArchiveBuilder b;
  b.Archive();
  const char* hostile[] = {"..\\..\\x1",        "../../x2",          "C:\\x3",          "\\\\srv\\share\\x4",
                           "\\x5",              "dir\\..\\..\\x6",   "ctl\x01\x1f.txt",  "..\\",
                           "...",               "a\\..\\..\\..\\..\\x7", "/x9",
                           "..\\dir\\",         "q?*<>|\".txt"};
  for (const char* name : hostile) b.File(name, "h");
  b.Folder("..\\..\\evil").Folder("\\\\srv\\share");
  b.End();
  ScratchFolder dir;
  std::string path = dir / "arc.tka";
  ASSERT_TRUE(b.WriteTo(path));
  std::string out = dir / "in\\deep";
  ASSERT_TRUE(EnsureFolder(out.c_str()));
  Harness h;
  h.archive.Open(path.c_str());
  h.SetExtract(out);
  EXPECT_EQ(0u, h.Extract());
  // Nothing beside the archive and the destination appeared.
  Names expected = {"arc.tka", "in\\", "in\\deep\\", "in\\deep\\a\\", "in\\deep\\a\\x7", "in\\deep\\ctl__.txt",
                    "in\\deep\\dir\\", "in\\deep\\dir\\x6", "in\\deep\\evil\\", "in\\deep\\q______.txt",
                    "in\\deep\\x1", "in\\deep\\x2", "in\\deep\\x3", "in\\deep\\x4", "in\\deep\\x5", "in\\deep\\x9"};
  Names tree = Tree(dir.path());
  for (const std::string& name : tree) {
    EXPECT_NE(expected.end(), std::find(expected.begin(), expected.end(), name)) << name;
  }
  for (const std::string& name : expected) {
    EXPECT_NE(tree.end(), std::find(tree.begin(), tree.end(), name)) << name;
  }
}

TEST(ArchiveExtractTest, TruncatedArchivesEndWithACode) {
  std::string payload(100000, 'p');
  ArchiveBuilder b;
  b.Archive().File("big.bin", payload).End();
  ScratchFolder dir;
  // Cut inside the data, inside the header, and right after it.
  for (size_t cut : {size_t{25 + 42 + 5000}, size_t{25 + 20}, size_t{25 + 42}, size_t{25 + 42 + 65536 + 10}}) {
    std::string path = dir / "cut.tka";
    ASSERT_TRUE(ArchiveBuilder::WriteFile(path, b.bytes.substr(0, cut)));
    Harness h;
    h.archive.Open(path.c_str());
    h.archive.Test();
    uint32_t r = h.archive.LastResult();
    if (cut == 25 + 20) {
      EXPECT_EQ(static_cast<uint32_t>(FileError), r);  // a header cut short; nothing was announced
      EXPECT_TRUE(h.started.empty());
    } else {
      EXPECT_EQ(static_cast<uint32_t>(CrcError), r) << cut;
    }
  }
}

TEST(ArchiveExtractTest, UnsupportedVersionsAndMethods) {
  struct Case {
    uint32_t version, method, code;
  } cases[] = {{29, 0, UnsupportedVersion}, {20, 9, CrcError}, {20, 4, CrcError}, {20, 7, UnsupportedMethod}};
  for (const Case& c : cases) {
    FileSpec f;
    f.name = "m.bin";
    f.data = "data";
    f.version = c.version;
    f.method = c.method;
    ArchiveBuilder b;
    b.Archive().File(f).End();
    Fixture fx(b);
    Harness h;
    h.archive.Open(fx.archivePath.c_str());
    h.archive.Test();
    EXPECT_EQ(c.code, h.archive.LastResult()) << c.version << " " << c.method;
  }
}

TEST(ArchiveExtractTest, StoredSurplusIsReadAndIgnored) {
  FileSpec f;
  f.name = "s.bin";
  f.data = "exact+surplus";
  f.sizesGiven = true;
  f.packedSize = f.data.size();
  f.unpackedSize = 5;
  f.crcGiven = true;
  f.crc = tka_test::DataCrc("exact");
  ArchiveBuilder b;
  b.Archive().File(f).File("next", "n").End();
  Fixture fx(b);
  Harness h;
  h.archive.Open(fx.archivePath.c_str());
  h.SetExtract(fx.out);
  ASSERT_EQ(0u, h.Extract());
  EXPECT_EQ("exact", ReadWholeFile(fx.out + "\\s.bin"));
  EXPECT_EQ("n", ReadWholeFile(fx.out + "\\next"));
}

}  // namespace
}  // namespace tka
