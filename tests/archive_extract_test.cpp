// Extraction and testing over hand-assembled stored archives: selection, output paths, overwrite answers,
// attributes, test mode, solid archives, hostile names and damaged data.
#include <gtest/gtest.h>

#include <string.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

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

// Puts the built archive at arc.tka and an empty destination folder beside it, not inside it, so
// Tree(fx.out) lists just what an extraction made. The constructor uses EXPECT because the fatal
// ASSERT macros return from their function and cannot be used in a constructor; a failed setup is
// recorded and the test body still runs.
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

// Six entries, four of them files, in an order other tests rely on: top.dat is followed by one
// more file, so a run that goes past it can be told from one that stops there. "docsx" begins with
// the letters of "docs" and has no folder entry of its own, so it appears on disk only when its
// file is written.
ArchiveBuilder SampleTree(uint32_t archiveFlags = 0) {
  ArchiveBuilder b;
  b.Archive(archiveFlags).Folder("docs").Folder("docs\\a");
  b.File("docs\\a\\f.txt", "fff").File("docs\\b.txt", "bbbb").File("top.dat", "t").File("docsx\\g.txt", "g").End();
  return b;
}

TEST(ArchiveExtractTest, PatternsAndPathOptions) {
  struct Case {
    // Patterns and excludes act on the stored names, not on the shortened output names.
    Names patterns;
    Names excludes;
    uint32_t usePaths;
    // The prefix is taken off only as a whole folder: with "docs", "docs\\a\\f.txt" lands as
    // "a\\f.txt", while "docsx\\g.txt" keeps its full path.
    const char* strip;
    // Everything under the destination in sorted order, with folders ending in a backslash.
    // Parents made for a selected file are listed too, so "docs\\b.txt" gives two names.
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
  // Each row gets a new archive and destination, so no output is left over from the row before.
  // With usePaths 0 the files land side by side without folders. Excluding "*.txt" from "*.*"
  // still leaves the two stored folders, but no "docsx", which would exist only for its file.
  for (const Case& c : cases) {
    Fixture fx(SampleTree());
    Harness h;
    h.archive.Open(fx.archivePath.c_str());
    // The lambda captures nothing, so it gets the row's value through a static local. The value is
    // assigned in a statement of its own because an initialiser on the static would run in the
    // first pass only; the other option lambdas here work the same way.
    static const char* strip;
    strip = c.strip;
    h.SetExtract(fx.out, c.usePaths, [](ExtractOptions* o) { TextCopy(o->stripPrefix, strip, sizeof(o->stripPrefix)); });
    // Selecting nothing is no error: the rows for "b.txt" and "/" also end with 0 and leave the
    // destination empty.
    EXPECT_EQ(0u, h.Extract(c.patterns, c.excludes));
    EXPECT_EQ(c.expected, Tree(fx.out)) << c.patterns[0] << " usePaths " << c.usePaths;
  }
}

TEST(ArchiveExtractTest, ContentsTimesAndCallbacks) {
  FileSpec f;
  f.name = "x\\data.bin";
  // 200000 bytes are more than three times 65536, so the copy has to go on past one buffer of that
  // size. Since 7 is odd, i * 7 runs through all 256 byte values, including zero and those above
  // 127.
  for (int i = 0; i < 200000; ++i) f.data.push_back(static_cast<char>(i * 7));
  // The date is the high word and the time the low one. Years count from 1980, so 45 is 2025, and
  // seconds are stored halved, so 15 stands for 30.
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
  // An empty text alone would not tell an empty file from one that was not made, hence the
  // separate flag.
  EXPECT_EQ("", ReadWholeFile(fx.out + "\\empty", &exists));
  EXPECT_TRUE(exists);
  // The names given at the start of an entry carry a leading backslash; those given with the
  // verdict do not, as the check of h.done below shows.
  EXPECT_EQ((Names{"\\x\\data.bin", "\\empty"}), h.started);
  ASSERT_EQ(2u, h.done.size());
  EXPECT_EQ("x\\data.bin", h.done[0].first);
  EXPECT_EQ(0u, h.done[0].second);
  EXPECT_EQ(std::vector<uint32_t>{kTotalsExtract}, h.totalsModes);
  // The totals are announced once for the whole run: 200000 bytes for the first file plus 0 for
  // the empty one.
  EXPECT_EQ(std::vector<uint64_t>{200000}, h.totals);
  FindData found;
  ASSERT_TRUE(FindFile((fx.out + "\\x\\data.bin").c_str(), &found));
  FileTime local;
  FileTime utc;
  // DOS times are local times while the file system reports UTC, so the expected value is
  // converted before the two are compared. Comparing with the local value would fail in any zone
  // with an offset from UTC.
  ASSERT_TRUE(DosTimeToFileTime(static_cast<uint16_t>(f.dosTime >> 16), static_cast<uint16_t>(f.dosTime), &local));
  ASSERT_TRUE(LocalFileTimeToUtc(local, &utc));
  EXPECT_EQ(FileTimeValue(utc), FileTimeValue(found.lastWriteTime));
}

TEST(ArchiveExtractTest, PhtkTimesAreRestoredExactlyWhenAsked) {
  // Counted in units of 100 nanoseconds, the value ends in 1234567, a fraction of 0.1234567
  // seconds that a DOS time cannot hold.
  const uint64_t write = 133500000001234567ull;  // not a whole second
  FileSpec f;
  f.name = "t.txt";
  f.data = "time";
  f.flags = HasExtras;
  // The middle time is 10000000 units, one second, later than the other two, so taking it for the
  // write time would fail the exact comparison below.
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
      // With the option off the exact time must not get through. A DOS time moves in steps of two
      // seconds, so it cannot equal this value by chance.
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
  // Modes 0, 1 and 2 carry a stored read-only bit over to the file and mode 3 drops it. The last
  // row is the counter-check for mode 0: attributes 0x20 hold no read-only bit, so none may
  // appear.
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
      // The stored attributes of this row are 0x01, without the archive bit 0x20, so the bit seen
      // here cannot have come from the archive.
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
  // In the last two rows the prepared answer is Skip, yet "new" is expected: had the question been
  // put, the old content would have stayed. The count of questions confirms that the answer was
  // not used.
  for (const Case& c : cases) {
    ArchiveBuilder b;
    b.Archive().File("f.txt", "new").End();
    Fixture fx(b);
    std::string target = fx.out + "\\f.txt";
    // The file has to be there before the run starts, since the question arises only when the
    // output path is already taken.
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
    // Skip and CancelAll both leave the old file, but only CancelAll turns into the result of the
    // run; a skipped entry counts as success.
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
  // The builder is told to store this CRC instead of the one matching the data, which makes an
  // entry that is well formed and still fails its check.
  bad.crcGiven = true;
  bad.crc = 0x12345678;
  ArchiveBuilder b;
  b.Archive().Folder("docs").File("docs\\good.txt", "good").File(bad).End();
  Fixture fx(b);
  Harness h;
  h.archive.Open(fx.archivePath.c_str());
  h.archive.Test();
  // One damaged entry decides the result of the whole run, although the file before it was good.
  EXPECT_EQ(static_cast<uint32_t>(CrcError), h.archive.LastResult());
  EXPECT_TRUE(Tree(fx.out).empty());
  // Folders are announced at the start like files but get no verdict. That is why three names
  // stand here against two verdicts, and why the damaged file is h.done[1].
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
    // Forgiving errors changes the result of the run, not the verdict on the entry: the run
    // returns 0 while h.done[0] still holds CrcError, so a front end has to look at the verdicts
    // to learn of the damage. Without the option the damaged output is deleted and after.txt is
    // not reached.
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
  // The answer 0 to the first verdict must stop the run at once. The archive holds four files, so
  // a run that went on would record more than the one verdict expected below.
  h.entryDoneAnswer = 0;
  h.archive.Open(fx.archivePath.c_str());
  h.SetExtract(fx.out);
  EXPECT_EQ(static_cast<uint32_t>(Cancelled), h.Extract());
  EXPECT_EQ(1u, h.done.size());
}

// A progress answer other than 1 (a front end's Cancel, or Ctrl-C in tka) in the middle of a file stops
// the run and deletes the partial output; files finished before stay.
TEST(ArchiveExtractTest, CancelDuringAFileDeletesThePartialFile) {
  FileSpec big;
  big.name = "big.bin";
  for (int i = 0; i < 300000; ++i) big.data.push_back(static_cast<char>(i * 13));
  ArchiveBuilder b;
  b.Archive().File("first.txt", "done before").File(big).File("after.txt", "never").End();
  Fixture fx(b);
  Harness h;
  // Starting from the harness's own callbacks and replacing just onProgress keeps the recording of
  // verdicts alive, which the checks on h.done need.
  ExtractCallbacks cb = h.archive.Callbacks();
  // The count is static because the lambda cannot capture it, and it is zeroed in a separate
  // statement so that the test can be repeated within one process.
  static int calls;
  calls = 0;
  // The first two calls answer 1 and the third answers 0. The count staying at 3 afterwards shows
  // that a cancelled run asks for no further progress answer.
  cb.onProgress = [](void*, uint32_t, uint32_t) { return ++calls < 3 ? 1 : 0; };
  h.archive.SetCallbacks(&cb);
  h.archive.Open(fx.archivePath.c_str());
  h.SetExtract(fx.out);
  EXPECT_EQ(static_cast<uint32_t>(Cancelled), h.Extract());
  EXPECT_EQ(3, calls);
  EXPECT_EQ(Names{"first.txt"}, Tree(fx.out));
  ASSERT_EQ(2u, h.done.size());
  EXPECT_EQ(static_cast<uint32_t>(Cancelled), h.done[1].second);
}

TEST(ArchiveExtractTest, SolidArchivesDecodeUnselectedEntries) {
  // In a solid archive the data of an entry builds on the entries before it, so they have to be
  // decoded even when they are not selected. The same tree is run with and without the flag to
  // show both behaviours.
  for (uint32_t flags : {0u, static_cast<uint32_t>(SolidArchive)}) {
    Fixture fx(SampleTree(flags));
    Harness h;
    h.archive.Open(fx.archivePath.c_str());
    h.SetExtract(fx.out);
    ASSERT_EQ(0u, h.Extract({"top.dat"}));
    EXPECT_EQ(Names{"top.dat"}, Tree(fx.out));
    if (flags) {
      // All six entries are announced, including "docsx\\g.txt", which stands after the selected
      // file, but only top.dat reaches the disk.
      EXPECT_EQ((Names{"\\docs\\", "\\docs\\a\\", "\\docs\\a\\f.txt", "\\docs\\b.txt", "\\top.dat", "\\docsx\\g.txt"}),
                h.started);
      EXPECT_EQ(4u, h.done.size());  // files only
    } else {
      // Without the flag each entry stands alone, so unselected ones are passed over without being
      // announced.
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
  // The destination is the folder that holds the archive, so the entry "arc.tka" would land on the
  // file being read.
  h.SetExtract(dir.path());
  EXPECT_EQ(static_cast<uint32_t>(WouldOverwriteArchive), h.Extract());
  EXPECT_EQ(b.bytes, ReadWholeFile(path));
  // Test mode writes no output, so the entry's name is no obstacle there and the same archive
  // passes.
  Harness t;  // testing goes on
  t.archive.Open(path.c_str());
  t.archive.Test();
  EXPECT_EQ(0u, t.archive.LastResult());
}

TEST(ArchiveExtractTest, HostileNamesStayInsideTheDestination) {
  ArchiveBuilder b;
  b.Archive();
  // Roots, drive letters, server and share names and ".." parts are dropped, and what remains is
  // placed below the destination: "\\\\srv\\share\\x4" becomes "x4". A ".." does not take back the
  // folder before it, so "dir\\..\\..\\x6" becomes "dir\\x6". Characters not allowed in a file
  // name turn into '_', one for one: the six after the 'q' give "q______.txt". Names such as "..."
  // or "..\\", of which nothing remains, produce no output and no error.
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
  // The destination lies two levels below the scratch folder, so a name that climbed one or two
  // levels would still land where Tree(dir.path()) sees it.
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
  // The two loops check both directions, first for output that nobody expects and then for
  // expected output that is absent. Together they compare the lists without depending on their
  // order.
  for (const std::string& name : tree) {
    EXPECT_NE(expected.end(), std::find(expected.begin(), expected.end(), name)) << name;
  }
  for (const std::string& name : expected) {
    EXPECT_NE(tree.end(), std::find(tree.begin(), tree.end(), name)) << name;
  }
}

// Reset and Close both let go of the archive and its options; Reset forgets the callbacks as well, Close
// keeps them for the next Open. Either way the object opens and reads an archive again.
TEST(ArchiveExtractTest, ResetAndCloseReleaseTheArchive) {
  Fixture f(SampleTree());
  for (const bool reset : {true, false}) {
    SCOPED_TRACE(reset ? "Reset" : "Close");
    Harness h;
    ASSERT_EQ(Ok, h.archive.Open(f.archivePath.c_str()));
    // Both passes share one destination, so the second finds the files of the first already there;
    // replacing without asking keeps the overwrite question out of this test.
    h.SetExtract(f.out, 1, [](ExtractOptions* o) { o->replaceWithoutAsking = 1; });
    ASSERT_EQ(Ok, h.Extract());
    if (reset) {
      h.archive.Reset();
    } else {
      h.archive.Close();
    }
    EXPECT_EQ(Ok, h.archive.LastResult());
    EXPECT_STREQ("", h.archive.ArchivePath());
    EXPECT_STREQ("", h.archive.Destination());
    // The extraction has filled the list already. It is emptied so that the count at the end
    // covers only the Test run after the reopening.
    h.started.clear();
    ASSERT_EQ(Ok, h.archive.Open(f.archivePath.c_str()));
    h.archive.Test();
    EXPECT_EQ(Ok, h.archive.LastResult());
    // After Reset the callbacks are gone, so the run succeeds unrecorded and the list stays empty.
    // After Close they still work and report all six entries, two folders and four files.
    EXPECT_EQ(reset ? 0u : 6u, h.started.size());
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
    // The archive header takes 25 bytes and the file header 42, which is 35 plus the 7 characters
    // of "big.bin". The cuts therefore leave 5000 data bytes, 20 bytes of the file header, a whole
    // header without data, and 65546 data bytes, just past a 65536-byte buffer.
    ASSERT_TRUE(ArchiveBuilder::WriteFile(path, b.bytes.substr(0, cut)));
    Harness h;
    h.archive.Open(path.c_str());
    h.archive.Test();
    uint32_t r = h.archive.LastResult();
    if (cut == 25 + 20) {
      EXPECT_EQ(static_cast<uint32_t>(FileError), r);  // a header cut short; nothing was announced
      EXPECT_TRUE(h.started.empty());
    } else {
      // The header was whole, so the entry was started; data that ends too early then shows as a
      // checksum failure and not as a read error.
      EXPECT_EQ(static_cast<uint32_t>(CrcError), r) << cut;
    }
  }
}

TEST(ArchiveExtractTest, UnsupportedVersionsAndMethods) {
  // Method 5 data announcing 24-bit samples: a format the multimedia method does not know.
  std::string samples24(18, '\0');
  // Within each group of four bytes the order is reversed, so stream byte 12 is stored at index 15
  // and stream byte 13 at index 14.
  samples24[15] = 1;   // channels: stream byte 12 (each word's bytes are read from the top)
  samples24[14] = 24;  // bits per sample
  struct Case {
    uint32_t version, method, code;
    std::string data;
  } cases[] = {{29, 0, UnsupportedVersion, "data"},
               {20, 9, CrcError, "data"},
               {20, 4, CrcError, "data"},
               {20, 5, UnsupportedMethod, samples24}};
  // The version is judged apart from the method: 29 is refused even though method 0 is plain
  // storage. With version 20, methods 9 and 4 end in CrcError on these four bytes, and only the
  // method 5 data gets UnsupportedMethod.
  for (const Case& c : cases) {
    FileSpec f;
    f.name = "m.bin";
    f.data = c.data;
    if (c.method == 5) {
      // Its code stands only while the CRC (of the header as read: each word's bytes from the top) agrees.
      std::string header(18, '\0');
      // This is the same header in stream order, with the bytes of each word already turned round:
      // index 15 above is index 12 here, and 14 is 13. The CRC has to be taken over this form.
      header[12] = 1;
      header[13] = 24;
      f.crcGiven = true;
      f.crc = tka_test::DataCrc(header);
    }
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
  // The sizes are set by hand because they disagree on purpose: 13 bytes are stored and only the
  // first 5 belong to the file. The CRC covers those 5 alone.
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
  // The next header is found only if all 13 stored bytes were passed over, so this file shows that
  // the 8 surplus bytes were consumed.
  EXPECT_EQ("n", ReadWholeFile(fx.out + "\\next"));
}

TEST(ArchiveExtractTest, DeviceNamesGetAnUnderscore) {
  struct Case {
    const char* name;
    const char* placed;
  } const cases[] = {
      {"COM1.txt", "_COM1.txt"},
      {"com9", "_com9"},
      {"NUL", "_NUL"},
      {"aux.tar.gz", "_aux.tar.gz"},
      {"Prn .txt", "_Prn .txt"},
      {"lpt1...", "_lpt1..."},
      {"con  ", "_con  "},
      {"COM\xB9.log", "_COM\xB9.log"},
      {"lpt\xB3", "_lpt\xB3"},
      {"CONIN$", "_CONIN$"},
      {"conout$.txt", "_conout$.txt"},
      {"con\\x\\nul.txt", "_con\\x\\_nul.txt"},
      {"docs\\Aux\\", "docs\\_Aux\\"},
      // Not devices.
      {"COM10", "COM10"},
      {"COM0", "COM0"},
      {"LPT", "LPT"},
      {"console.txt", "console.txt"},
      {"nul_", "nul_"},
      {"xcon", "xcon"},
      {"auxi.txt", "auxi.txt"},
      {"a.con", "a.con"},
      {"COM\xB4", "COM\xB4"},
      {"", ""},
  };
  // Each part of a path is judged on its own, without regard to case, by the text before its first
  // dot with trailing spaces ignored. So "aux.tar.gz" and "Prn .txt" are devices, while "a.con" is
  // not. COM and LPT need exactly one digit from 1 to 9 or a superscript digit such as \xB9 or
  // \xB3.
  for (const Case& c : cases) {
    char placed[kNameBufferSize];
    EXPECT_TRUE(MapDeviceNames(c.name, placed, sizeof(placed))) << c.name;
    EXPECT_STREQ(c.placed, placed) << c.name;
  }
  // The '_' must fit as well.
  const std::string tail(kNameBufferSize - 5, 'x');  // with four more characters, 271 in all
  char placed[kNameBufferSize];
  EXPECT_TRUE(MapDeviceNames(("nuls" + tail).c_str(), placed, sizeof(placed)));
  // Both inputs have 271 characters, the most the buffer holds beside the terminating zero. "nuls"
  // is no device and fits as it is; "nul." needs the underscore, which makes 272, and the call
  // must report failure instead of cutting the name.
  EXPECT_FALSE(MapDeviceNames(("nul." + tail).c_str(), placed, sizeof(placed)));

  struct Creatable {
    const char* name;
    bool ok;
  } const creatable[] = {
      {"a.b\\c d", true}, {"x", true},          {".hidden", true}, {"a..b", true},   {"a:b", false},
      {"C:x", false},     {"name.", false},     {"name ", false},  {"dir.\\f", false}, {"dir \\f", false},
  };
  // A colon is refused anywhere, and so is a dot or space at the end of any part, including a
  // folder in the middle of the path. Dots and spaces inside a part, or a dot in front, are fine.
  for (const Creatable& c : creatable) EXPECT_EQ(c.ok, WindowsCanCreate(c.name)) << c.name;
}

// On Windows these names would open a port or the console instead of a file.
TEST(ArchiveExtractTest, DeviceNamesAreExtractedUnderTheSafeName) {
  ArchiveBuilder b;
  b.Archive().File("COM1.txt", "serial").File("docs\\nul", "nothing").Folder("LPT1").File("LPT1\\f.txt", "f");
  b.File("aux", "aux").End();
  Fixture fx(b);
  Harness h;
  std::vector<std::string> outputs;
  ExtractCallbacks cb = h.archive.Callbacks();
  // This replaces the harness's own start callback and records the output path instead of the
  // entry's name. The list travels through the user pointer, so no static is needed here;
  // returning 1 lets the run go on.
  cb.onEntryStart = [](void* u, const char*, const char* outputPath) {
    static_cast<std::vector<std::string>*>(u)->push_back(outputPath);
    return 1;
  };
  cb.onEntryStartUser = &outputs;
  h.archive.SetCallbacks(&cb);
  h.archive.Open(fx.archivePath.c_str());
  h.SetExtract(fx.out);
  ASSERT_EQ(0u, h.Extract());
  // The folder entry "LPT1" and the parent part of "LPT1\\f.txt" have to be renamed alike, or the
  // file would end up outside the folder made for it.
  EXPECT_EQ((Names{"_COM1.txt", "_LPT1\\", "_LPT1\\f.txt", "_aux", "docs\\", "docs\\_nul"}), Tree(fx.out));
  EXPECT_EQ("serial", ReadWholeFile(fx.out + "\\_COM1.txt"));
  EXPECT_EQ("nothing", ReadWholeFile(fx.out + "\\docs\\_nul"));
  EXPECT_EQ("f", ReadWholeFile(fx.out + "\\_LPT1\\f.txt"));
  // The front end is told where each entry goes.
  ASSERT_EQ(5u, outputs.size());
  EXPECT_EQ(fx.out + "\\_COM1.txt", outputs[0]);
}

// The guard compares files, not texts: every spelling that reaches the archive or a volume of its set is
// refused before anything is opened for writing, and a name that is merely alike is written.
TEST(ArchiveExtractTest, ArchiveIdentityGuardsEveryVolume) {
  struct Case {
    const char* entry;
    bool refused;
  } const cases[] = {
      {"arc.tka", true},
      {"arc.001", true},  // the set's second volume, not read yet
#ifdef _WIN32
      {"ARC.TKA", true},
      {"arc.tka.", true},  // the system drops the dot
#else
      {"ARC.TKA", false},  // another file here
      {"arc.tka.", false},
#endif
      {"arc.tkb", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    ScratchFolder dir;
    ArchiveBuilder first;
    // The entry sits in the first volume, so the name "arc.001" has to be recognised before the
    // reader has moved on to that file.
    first.Archive(MultiVolume).File("keep.txt", "k").File(c.entry, "evil").End();
    ArchiveBuilder second;
    second.Archive(MultiVolume | LastVolume).File("two.txt", "2").End();
    const std::string path = dir / "arc.tka";
    ASSERT_TRUE(first.WriteTo(path));
    ASSERT_TRUE(second.WriteTo(dir / "arc.001"));
    Harness h;
    h.archive.Open(path.c_str());
    // With the overwrite question switched off, only the identity check can stop the run.
    h.SetExtract(dir.path(), 1, [](ExtractOptions* o) { o->replaceWithoutAsking = 1; });
    EXPECT_EQ(c.refused ? static_cast<uint32_t>(WouldOverwriteArchive) : 0u, h.Extract());
    EXPECT_EQ(first.bytes, ReadWholeFile(path));
    EXPECT_EQ(second.bytes, ReadWholeFile(dir / "arc.001"));
    // An entry that merely resembles the archive's name must not end the run, so the content of
    // the second volume has to arrive as well.
    if (!c.refused) {
      EXPECT_EQ("evil", ReadWholeFile(dir / c.entry));
      EXPECT_EQ("2", ReadWholeFile(dir / "two.txt"));
    }
  }
#ifndef _WIN32
  // A hard link to the archive has a name of its own and is still the archive.
  ScratchFolder dir;
  ArchiveBuilder b;
  b.Archive().File("twin.tka", "evil").End();
  std::string path = dir / "arc.tka";
  ASSERT_TRUE(b.WriteTo(path));
  std::string system = dir.path();
  // The paths used in these tests have backslashes, while link() is a system call that knows only
  // '/' as a separator.
  std::replace(system.begin(), system.end(), '\\', '/');
  ASSERT_EQ(0, link((system + "/arc.tka").c_str(), (system + "/twin.tka").c_str()));
  Harness h;
  h.archive.Open(path.c_str());
  // Overwrite mode 1 skips the check for existing files altogether, and the archive must be
  // protected even then.
  h.SetExtract(dir.path(), 1, [](ExtractOptions* o) { o->overwriteMode = 1; });
  EXPECT_EQ(static_cast<uint32_t>(WouldOverwriteArchive), h.Extract());
  EXPECT_EQ(b.bytes, ReadWholeFile(path));
#endif
}

// The entry's kind decides whether the question is asked, not a folder bit among a file's attributes.
TEST(ArchiveExtractTest, FilesWithTheFolderBitAreStillAsked) {
  // 0x10 is the folder bit. The first value lacks it and serves as the comparison; the others set
  // it alone, with the archive bit, and with the read-only bit as well.
  for (uint32_t attributes : {0x20u, 0x10u, 0x30u, 0x31u}) {
    SCOPED_TRACE(attributes);
    FileSpec f;
    f.name = "f.txt";
    f.data = "new";
    f.attributes = attributes;
    ArchiveBuilder b;
    b.Archive().File(f).End();
    Fixture fx(b);
    ASSERT_TRUE(ArchiveBuilder::WriteFile(fx.out + "\\f.txt", "old"));
    Harness h;
    h.overwriteAnswer = Skip;
    h.archive.Open(fx.archivePath.c_str());
    h.SetExtract(fx.out);
    EXPECT_EQ(0u, h.Extract());
    // Taking the entry for a folder would show here as no question at all. The answer Skip then
    // has to leave the old content in place.
    EXPECT_EQ(1u, h.overwriteAsked.size());
    EXPECT_EQ("old", ReadWholeFile(fx.out + "\\f.txt"));
  }
}

// An output path longer than 271 characters fails its entry, named in the verdict; nothing is written
// under a shortened name.
TEST(ArchiveExtractTest, PathsThatDoNotFitFailTheirEntry) {
  struct Case {
    size_t extra;  // characters of the whole output path beyond 271
    bool folder;
    bool deviceName;
    uint32_t continueOnError;
  } const cases[] = {
      {0, false, false, 0}, {1, false, false, 0}, {20, false, false, 0}, {1, false, false, 1},
      {0, true, false, 0},  {1, true, false, 0},  {0, false, true, 0},   // the '_' of "_nul" is one too many
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "extra " << c.extra << (c.folder ? " folder" : " file")
                                    << (c.deviceName ? " device" : ""));
    ScratchFolder dir;
    const std::string out = dir / "out";
    // Sized so that destination, separator and name together make 271 + extra characters. With a
    // destination of 40 characters and extra 0 the name gets 271 - 41 = 230.
    const size_t room = kNameBufferSize - 1 - (out.size() + 1) + c.extra;  // the name's length
    std::string name;
    if (c.deviceName) {
      // The parts add up to room: 2 for "x\\", 8 for "\\nul.pdf" and filler between them. The path
      // thus fits exactly as stored and becomes too long only through the underscore added to
      // "nul".
      name = "x\\" + std::string(room - 2 - 8, 'n') + "\\nul.pdf";
    } else if (c.folder) {
      name = "invoice" + std::string(room - 7 - 1, 'v');  // the stored folder gets a backslash
    } else {
      // The double extension makes a shortened name dangerous and easy to spot: four characters
      // less and the file would end in ".exe".
      name = "invoice" + std::string(room - 7 - 8, '_') + ".exe.pdf";
    }
    const bool fits = c.extra == 0 && !c.deviceName;
#ifdef _WIN32
    if (fits) continue;  // the system's own limit is shorter
#endif
    ArchiveBuilder b;
    b.Archive();
    if (c.folder) {
      b.Folder(name);
    } else {
      b.File(name, "pdf");
    }
    b.File("after.txt", "a").End();
    ASSERT_TRUE(b.WriteTo(dir / "arc.tka"));
    ASSERT_TRUE(MakeDirectory(out.c_str()));
    Harness h;
    h.archive.Open((dir / "arc.tka").c_str());
    static uint32_t continueOnError;
    continueOnError = c.continueOnError;
    h.SetExtract(out, 1, [](ExtractOptions* o) { o->continueOnError = continueOnError; });
    const uint32_t code = h.Extract();
    Names tree = Tree(out);
    if (fits) {
      // Exactly 271 characters must still work, so the long entry and after.txt are both there.
      EXPECT_EQ(0u, code);
      EXPECT_EQ(2u, tree.size());
      EXPECT_EQ(static_cast<uint32_t>(TkaArchive::kPlacementOk), h.archive.LatestPlacementProblem());
      continue;
    }
    EXPECT_EQ(c.continueOnError ? 0u : static_cast<uint32_t>(FileError), code);
    // The reason is checked only where the failing entry ended the run; with errors forgiven,
    // after.txt is placed after it.
    if (!c.continueOnError) {
      EXPECT_EQ(static_cast<uint32_t>(TkaArchive::kPathTooLong), h.archive.LatestPlacementProblem());
    }
    ASSERT_FALSE(h.done.empty());
    EXPECT_EQ(static_cast<uint32_t>(FileError), h.done[0].second);
    // The verdict carries the stored name in full, with the backslash a folder ends in, so the
    // user can tell which entry failed.
    EXPECT_EQ(name + (c.folder ? "\\" : ""), h.done[0].first);
    // Nothing under a cut name; the next entry only when errors are forgiven.
    EXPECT_EQ(c.continueOnError ? Names{"after.txt"} : Names{}, tree);
  }
  // A destination that leaves no room for any name.
  ScratchFolder dir;
  // This makes a destination of 270 characters. The separator before an entry's name is the 271st,
  // which leaves nothing for the name itself.
  std::string out = dir / std::string(kNameBufferSize - 3 - dir.path().size(), 'd');
  if (!EnsureFolder(out.c_str())) return;  // Windows itself refuses folder paths this long
  ArchiveBuilder b;
  b.Archive().File("a.txt", "a").End();
  ASSERT_TRUE(b.WriteTo(dir / "arc.tka"));
  Harness h;
  h.archive.Open((dir / "arc.tka").c_str());
  h.SetExtract(out);
  EXPECT_EQ(static_cast<uint32_t>(FileError), h.Extract());
  EXPECT_EQ(Names{}, Tree(out));
}

// A stored name longer than the name buffer is cut when read; what remains is another name, even where the
// cleaning that follows makes it short ("..\\" runs go), so the entry fails instead of landing as it.
TEST(ArchiveExtractTest, StoredNamesLongerThanTheBufferFailTheirEntry) {
  std::string dots;
  for (int i = 0; i < 86; ++i) dots += "..\\";  // 258 bytes that cleaning removes
  const struct {
    std::string name;
    bool cut;
  } cases[] = {
      {dots + "invoice.exe.pdf", true},   // 273 bytes: read as "invoice.exe."
      {dots + "invoice.exe", false},      // 269 bytes: whole
      {dots + "invoice.ex.p", false},     // 270 bytes: whole
  };
  // Up to 270 bytes of a name are read whole, and the last row sits exactly on that limit. The
  // first has 273, of which 258 are dots and 12 remain of the real name, so cleaning alone would
  // give a short and harmless-looking "invoice.exe.".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    ScratchFolder dir;
    const std::string out = dir / "out";
    ArchiveBuilder b;
    b.Archive().File(c.name, "pdf").File("after.txt", "a").End();
    ASSERT_TRUE(b.WriteTo(dir / "arc.tka"));
    ASSERT_TRUE(MakeDirectory(out.c_str()));
    Harness h;
    h.archive.Open((dir / "arc.tka").c_str());
    h.SetExtract(out);
    const uint32_t code = h.Extract();
    if (c.cut) {
      EXPECT_EQ(static_cast<uint32_t>(FileError), code);
      // The cleaned path would fit easily; the entry fails because its name was cut while being
      // read, and it is reported like a path that is too long.
      EXPECT_EQ(static_cast<uint32_t>(TkaArchive::kPathTooLong), h.archive.LatestPlacementProblem());
      EXPECT_EQ(Names{}, Tree(out));
    } else {
      EXPECT_EQ(0u, code);
      EXPECT_EQ(2u, Tree(out).size());
    }
  }
}

#ifndef _WIN32
// Links already in the destination: a file's own link is replaced, never followed; a folder on the way
// that is a link fails the entry; the destination itself may be a link.
class ExtractLinks : public ::testing::Test {
 protected:
  ScratchFolder dir;
  // The POSIX calls of this class need '/' where the test paths have backslashes.
  std::string System(const std::string& name) const {
    std::string path = dir / name;
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
  }
  // The arguments keep the order of symlink: first what the link points to, then where it is made.
  // The ASSERT leaves only this helper on failure, not the test that called it.
  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(0, symlink(System(target).c_str(), System(name).c_str())) << name;
  }
  // Uses lstat, which looks at the link itself. With stat a link would be followed, so a dangling
  // one would fail and a valid one would look like its target.
  bool IsLink(const std::string& name) const {
    struct stat st;
    return lstat(System(name).c_str(), &st) == 0 && S_ISLNK(st.st_mode);
  }
  // Writes the archive, opens it and extracts to a folder below dir, returning the result code as
  // text; "0" is success. The harness comes from the caller so that its answers can be set before
  // the run and its records read after it.
  std::string Extract(Harness* h, const ArchiveBuilder& b, const std::string& destination, uint32_t replace) {
    EXPECT_TRUE(b.WriteTo(dir / "arc.tka"));
    h->archive.Open((dir / "arc.tka").c_str());
    static uint32_t replaceAll;
    replaceAll = replace;
    h->SetExtract(dir / destination, 1, [](ExtractOptions* o) { o->replaceWithoutAsking = replaceAll; });
    return std::to_string(h->Extract());
  }
};

TEST_F(ExtractLinks, AFilesOwnLinkIsReplaced) {
  struct Case {
    uint32_t replaceAll;
    int answer;
    bool dangling;
    size_t questions;
    bool replaced;
  } const cases[] = {
      {1, Replace, false, 0, true}, {0, Replace, false, 1, true},  {0, Skip, false, 1, false},
      {1, Replace, true, 0, true},  {0, Skip, true, 1, false},
  };
  ASSERT_TRUE(MakeDirectory((dir / "out").c_str()));
  ASSERT_TRUE(MakeDirectory((dir / "outside").c_str()));
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "replaceAll " << c.replaceAll << " answer " << c.answer
                                    << (c.dangling ? " dangling" : ""));
    // Clears what the previous pass left, be it the link or the file that replaced it, because
    // symlink fails when the name is already taken.
    FileDelete((dir / "out\\f.txt").c_str());
    FileDelete((dir / "outside\\victim").c_str());
    if (!c.dangling) {
      ASSERT_TRUE(ArchiveBuilder::WriteFile(dir / "outside\\victim", "keep"));
      // The read-only bit guards against a quieter mistake: clearing the attributes before a
      // replacement must act on the link, not reach through it to the file outside.
      ASSERT_EQ(0u, SetAttributes((dir / "outside\\victim").c_str(), kAttrReadOnly));
    }
    Link("outside\\victim", "out\\f.txt");
    ArchiveBuilder b;
    b.Archive().File("f.txt", "new", 0).End();
    Harness h;
    h.overwriteAnswer = c.answer;
    EXPECT_EQ("0", Extract(&h, b, "out", c.replaceAll));
    EXPECT_EQ(c.questions, h.overwriteAsked.size());
    // A replaced link has become a regular file, while after Skip the link itself must still be
    // there.
    EXPECT_EQ(!c.replaced, IsLink("out\\f.txt"));
    if (c.replaced) {
      EXPECT_EQ("new", ReadWholeFile(dir / "out\\f.txt"));
    }
    if (c.dangling) {
      // Writing through a dangling link would create its target, so the file outside must still
      // not exist.
      EXPECT_FALSE(FileExists((dir / "outside\\victim").c_str()));
    } else {
      EXPECT_EQ("keep", ReadWholeFile(dir / "outside\\victim"));
      EXPECT_EQ(kAttrReadOnly, GetAttributes((dir / "outside\\victim").c_str()) & kAttrReadOnly);
      // Takes the read-only bit off again so that it does not hinder the next pass in deleting and
      // rewriting the file.
      ClearAttributes((dir / "outside\\victim").c_str());
    }
  }
}

TEST_F(ExtractLinks, ALinkedFolderInsideTheDestinationIsNotEntered) {
  ASSERT_TRUE(MakeDirectory((dir / "out").c_str()));
  ASSERT_TRUE(MakeDirectory((dir / "outside").c_str()));
  Link("outside", "out\\sub");
  struct Case {
    const char* entry;
    bool folder;
  } const cases[] = {{"sub\\f.txt", false}, {"sub\\deeper\\f.txt", false}, {"sub", true}, {"sub\\new", true}};
  // The rows meet the link as the direct parent of a file, as a parent further up, as the folder
  // entry itself, and above a folder still to be made. All must fail the same way and leave the
  // linked folder empty.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.entry);
    ArchiveBuilder b;
    b.Archive();
    if (c.folder) {
      b.Folder(c.entry);
    } else {
      b.File(c.entry, "x");
    }
    b.End();
    Harness h;
    EXPECT_EQ(std::to_string(static_cast<uint32_t>(FileError)), Extract(&h, b, "out", 1));
    EXPECT_EQ(static_cast<uint32_t>(TkaArchive::kPathThroughLink), h.archive.LatestPlacementProblem());
    ASSERT_EQ(1u, h.done.size());
    EXPECT_EQ(static_cast<uint32_t>(FileError), h.done[0].second);
    EXPECT_EQ(Names{}, Tree(dir / "outside"));
  }
  // With errors forgiven the other entries go on.
  ArchiveBuilder b;
  b.Archive().File("sub\\f.txt", "x").File("g.txt", "g").End();
  Harness h;
  EXPECT_TRUE(b.WriteTo(dir / "arc.tka"));
  h.archive.Open((dir / "arc.tka").c_str());
  h.SetExtract(dir / "out", 1, [](ExtractOptions* o) { o->continueOnError = 1; });
  // The failed entry does not count in the result, and g.txt, which does not pass through the
  // link, is written as usual.
  EXPECT_EQ(0u, h.Extract());
  EXPECT_EQ("g", ReadWholeFile(dir / "out\\g.txt"));
  EXPECT_EQ(Names{}, Tree(dir / "outside"));
}

TEST_F(ExtractLinks, TheDestinationItselfMayBeALink) {
  ASSERT_TRUE(MakeDirectory((dir / "real").c_str()));
  // The user chose this link, so it is followed; only links met below the destination fail an
  // entry. The folder "a" and its file must therefore appear in "real".
  Link("real", "chosen");
  ArchiveBuilder b;
  b.Archive().File("a\\f.txt", "f").End();
  Harness h;
  EXPECT_EQ("0", Extract(&h, b, "chosen", 0));
  EXPECT_EQ("f", ReadWholeFile(dir / "real\\a\\f.txt"));
}
#endif

}  // namespace
}  // namespace tka
