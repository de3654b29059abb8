/*
 * Exercises the platform layer's file, folder, attribute, time and link functions against the real
 * file system. The PlatformFile fixture makes a fresh temporary folder before a test and deletes
 * it with its content afterwards, so its tests share no files. Paths are written in the core form,
 * with backslashes and single-byte names; outside Windows, further tests use the system's own
 * calls to check what really lands on disk. The helpers rest on the functions under test: List on
 * ListFolder, WriteFile on FileOpen and FileWrite, DeleteTree on the delete calls. A failure in
 * one of those therefore shows up in many tests at once.
 */
#include <gtest/gtest.h>

#include <string.h>
#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <string>
#include <vector>

#include "platform/file.h"
#include "platform/path.h"

namespace tka {
namespace {

// Callback for ListFolder; `user` must point to a vector of FindData, because the cast is
// unchecked.
bool CollectName(void* user, const FindData& entry) {
  static_cast<std::vector<FindData>*>(user)->push_back(entry);
  return true;
}

// The result of ListFolder is dropped, so an empty vector can mean an empty folder or one that
// could not be listed.
std::vector<FindData> List(const std::string& folder) {
  std::vector<FindData> entries;
  ListFolder(folder.c_str(), CollectName, &entries);
  return entries;
}

// Works on a finished listing, so nothing is deleted while the folder is still being enumerated.
// Subfolders are emptied by recursion first, since a folder must be empty before RemoveFolder can
// take it away.
void DeleteTree(const std::string& folder) {
  for (const FindData& entry : List(folder)) {
    std::string path = folder + "\\" + entry.name;
    if (entry.attributes & kAttrDirectory) {
      DeleteTree(path);
    } else {
      // Tests leave read-only files behind, and Windows refuses to delete those until the
      // attribute is cleared.
      ClearAttributes(path.c_str());
      FileDelete(path.c_str());
    }
  }
  RemoveFolder(folder.c_str());
}

// A fresh folder under the system's temporary folder, removed with everything in it.
class PlatformFile : public ::testing::Test {
 protected:
  void SetUp() override {
    char temp[kPathSize];
    ASSERT_TRUE(GetTempFolder(temp, sizeof(temp)));
    // MakeTempName uses the folder part of its argument, so without the closing backslash the last
    // folder would be taken for a file name.
    ASSERT_EQ('\\', temp[strlen(temp) - 1]);
    char name[kPathSize];
    // MakeTempName only proposes a name. MakeDirectory fails if somebody else has taken it
    // meanwhile, and then another name is drawn, up to 100 times.
    for (int i = 0; i < 100 && root_.empty(); ++i) {
      ASSERT_TRUE(MakeTempName(temp, ".tkt", name, sizeof(name)));
      if (MakeDirectory(name)) root_ = name;
    }
    ASSERT_FALSE(root_.empty());
  }
  void TearDown() override {
    // GoogleTest runs TearDown even when SetUp has failed. With an empty root the paths in
    // DeleteTree would begin with a bare backslash, outside any test folder.
    if (!root_.empty()) DeleteTree(root_);
  }

  std::string Path(const std::string& name) const { return root_ + "\\" + name; }

  // Creates or overwrites a file below the root; `name` is relative, as Path puts the root in
  // front. A failed ASSERT leaves this helper only, and the calling test goes on.
  void WriteFile(const std::string& name, const std::string& content) {
    FileHandle file = FileOpen(Path(name).c_str(), "wb");
    ASSERT_NE(InvalidFile(), file);
    ASSERT_EQ(content.size(), FileWrite(file, content.data(), static_cast<uint32_t>(content.size())));
    ASSERT_TRUE(FileClose(file));
  }

  // Has no trailing backslash, because Path adds one; stays empty until SetUp has made the folder.
  std::string root_;
};

TEST_F(PlatformFile, OpenModes) {
  // What each mode letter must do. Unlike in C's fopen, 'a' does not create a missing file and may
  // read, and a leading 'b' creates, truncates, reads and writes. 'v' writes to an existing file
  // without truncating it. An unknown letter and an empty mode open nothing.
  struct Case {
    char mode;
    bool opensExisting;
    bool createsMissing;
    bool truncates;
    bool canRead;
    bool canWrite;
  } const cases[] = {
      {'r', true, false, false, true, false},  {'w', true, true, true, false, true},
      {'a', true, false, false, true, true},   {'b', true, true, true, true, true},
      {'v', true, false, false, false, true},  {'x', false, false, false, false, false},
      {'\0', false, false, false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string("mode ") + c.mode);
    // For the '\0' case all three characters are zero, which makes the mode an empty string.
    const char mode[3] = {c.mode, c.mode != 0 ? 'b' : '\0', 0};
    // A zero character would end the path early once it is passed as a C string, so the digit '0'
    // takes its place in the name.
    std::string existing = Path(std::string("existing-") + (c.mode != 0 ? c.mode : '0'));
    std::string missing = Path(std::string("missing-") + (c.mode != 0 ? c.mode : '0'));
    // WriteFile adds the root itself, so it gets the bare name.
    WriteFile(NamePart(existing.c_str()), "hello");

    FileHandle file = FileOpen(existing.c_str(), mode);
    EXPECT_EQ(c.opensExisting, file != InvalidFile());
    if (file != InvalidFile()) {
      EXPECT_EQ(c.truncates ? 0 : 5, FileSize(file));
      char buffer[8];
      uint32_t read = FileRead(file, buffer, sizeof(buffer));
      if (c.canRead) {
        EXPECT_EQ(c.truncates ? 0u : 5u, read);
      } else {
        // A handle without read access reports kReadFailed, which stays distinct from the 0 that
        // an empty file gives.
        EXPECT_EQ(kReadFailed, read);
      }
      // Moves behind the content first, so that the write appends whatever the read did to the
      // position.
      FileSeek(file, 0, SeekEnd);
      EXPECT_EQ(c.canWrite ? 2u : kReadFailed, FileWrite(file, "!!", 2));
      EXPECT_TRUE(FileClose(file));
    }

    file = FileOpen(missing.c_str(), mode);
    EXPECT_EQ(c.createsMissing, file != InvalidFile());
    if (file != InvalidFile()) {
      EXPECT_EQ(0, FileSize(file));
      EXPECT_TRUE(FileClose(file));
      // A file that was just created carries the archive attribute.
      EXPECT_NE(0u, GetAttributes(missing.c_str()) & kAttrArchive);
    } else {
      EXPECT_FALSE(FileExists(missing.c_str()));
    }
  }
  // A null mode is refused although the file exists.
  EXPECT_EQ(InvalidFile(), FileOpen(Path("existing-r").c_str(), nullptr));
  // A folder is not a file.
  EXPECT_EQ(InvalidFile(), FileOpen(root_.c_str(), "rb"));
}

TEST_F(PlatformFile, ReadAtEndReturnsZero) {
  WriteFile("data", "abc");
  FileHandle file = FileOpen(Path("data").c_str(), "rb");
  ASSERT_NE(InvalidFile(), file);
  char buffer[16];
  // Asking for 16 bytes gives the 3 there are; the next read gives 0, not kReadFailed. Callers can
  // thus tell the end of a file from an error.
  EXPECT_EQ(3u, FileRead(file, buffer, sizeof(buffer)));
  EXPECT_EQ(0u, FileRead(file, buffer, sizeof(buffer)));
  EXPECT_EQ(3, FileTell(file));
  // Each seek returns the new absolute position: 1, then 1 + 1 = 2, then 3 - 2 = 1. A target
  // before the start of the file gives -1.
  EXPECT_EQ(1, FileSeek(file, 1, SeekBegin));
  EXPECT_EQ(2, FileSeek(file, 1, SeekCurrent));
  EXPECT_EQ(1, FileSeek(file, -2, SeekEnd));
  EXPECT_EQ(-1, FileSeek(file, -5, SeekBegin));
  EXPECT_TRUE(FileClose(file));
}

TEST_F(PlatformFile, PositionsBeyondFourGiB) {
  // 5 GiB is 5368709120, which needs 33 bits, so a position cut to 32 bits anywhere on the way
  // would show.
  const int64_t kFive = int64_t(5) << 30;
  FileHandle file = FileOpen(Path("big").c_str(), "b");
  ASSERT_NE(InvalidFile(), file);
  // A position whose low 32 bits are all ones is valid, not an error.
  EXPECT_EQ(0xFFFFFFFFll, FileSeek(file, 0xFFFFFFFFll, SeekBegin));
  EXPECT_EQ(0xFFFFFFFFll, FileTell(file));
  EXPECT_EQ(kFive, FileSeek(file, kFive, SeekBegin));
  // Writing beyond the end leaves a gap that must read as zeros.
  EXPECT_EQ(4u, FileWrite(file, "TAIL", 4));
  EXPECT_EQ(kFive + 4, FileSize(file));
  EXPECT_EQ(kFive + 4, FileTell(file));
  // The size is kFive + 4, so going back 8 lands at kFive - 4: the read below gets four zeros of
  // the gap and then the four bytes written.
  EXPECT_EQ(kFive - 4, FileSeek(file, -8, SeekEnd));
  char buffer[8];
  EXPECT_EQ(8u, FileRead(file, buffer, 8));
  EXPECT_EQ(0, memcmp(buffer, "\0\0\0\0TAIL", 8));
  // The low 32 bits of exactly 4 GiB are all zero, so a truncated result would look like the start
  // of the file.
  EXPECT_EQ(int64_t(4) << 30, FileSeek(file, int64_t(4) << 30, SeekBegin));
  EXPECT_EQ(4u, FileRead(file, buffer, 4));
  EXPECT_EQ(0, memcmp(buffer, "\0\0\0\0", 4));
  EXPECT_TRUE(FileClose(file));
  EXPECT_TRUE(FileDelete(Path("big").c_str()));
}

TEST_F(PlatformFile, FailuresOnInvalidHandle) {
  // Functions that return a 64-bit size or position fail with -1; those that return a 32-bit byte
  // count fail with kReadFailed, for writing too.
  EXPECT_EQ(-1, FileSize(InvalidFile()));
  EXPECT_EQ(-1, FileTell(InvalidFile()));
  EXPECT_EQ(-1, FileSeek(InvalidFile(), 0, SeekBegin));
  char buffer[4];
  EXPECT_EQ(kReadFailed, FileRead(InvalidFile(), buffer, 4));
  EXPECT_EQ(kReadFailed, FileWrite(InvalidFile(), buffer, 4));
}

TEST_F(PlatformFile, FindExistsAndDirectory) {
  WriteFile("Alpha.TXT", "x");
  ASSERT_TRUE(MakeDirectory(Path("Sub").c_str()));
  // An existing folder makes MakeDirectory fail; the loop in SetUp depends on this to notice a
  // name already taken.
  EXPECT_FALSE(MakeDirectory(Path("Sub").c_str()));

  FindData data;
  ASSERT_TRUE(FindFile(Path("Alpha.TXT").c_str(), &data));
  EXPECT_STREQ("Alpha.TXT", data.name);
  EXPECT_EQ(1u, data.sizeLow);
  EXPECT_EQ(0u, data.attributes & kAttrDirectory);
  // Wildcards match regardless of case, as the Windows system does.
  ASSERT_TRUE(FindFile(Path("*.txt").c_str(), &data));
  EXPECT_STREQ("Alpha.TXT", data.name);
  // '?' stands for the single letter 'p' here, and the lower-case 'a' still matches the capital.
  ASSERT_TRUE(FindFile(Path("al?ha.*").c_str(), &data));
  EXPECT_FALSE(FindFile(Path("*.doc").c_str(), &data));
  EXPECT_FALSE(FindFile(Path("missing").c_str(), &data));

  EXPECT_TRUE(FileExists(Path("Alpha.TXT").c_str()));
  // FileExists answers for files only; a folder of that name counts as absent, and IsDirectory is
  // its counterpart.
  EXPECT_FALSE(FileExists(Path("Sub").c_str()));
  EXPECT_FALSE(FileExists(Path("missing").c_str()));
  EXPECT_TRUE(IsDirectory(Path("Sub").c_str()));
  EXPECT_TRUE(IsDirectory(root_.c_str()));
  EXPECT_FALSE(IsDirectory(Path("Alpha.TXT").c_str()));
  EXPECT_FALSE(IsDirectory(Path("missing").c_str()));

  std::vector<std::string> names;
  for (const FindData& entry : List(root_)) {
    // The slash puts the kind of entry into the compared text, so one comparison covers both name
    // and attribute.
    names.push_back(std::string(entry.name) + ((entry.attributes & kAttrDirectory) ? "/" : ""));
  }
  // The order of a listing is not fixed, hence the sort. The exact comparison also shows that "."
  // and ".." are not reported; DeleteTree would otherwise recurse into them.
  std::sort(names.begin(), names.end());
  EXPECT_EQ((std::vector<std::string>{"Alpha.TXT", "Sub/"}), names);
  EXPECT_FALSE(ListFolder(Path("missing").c_str(), CollectName, &names));

  EXPECT_TRUE(FileDelete(Path("Alpha.TXT").c_str()));
  EXPECT_FALSE(FileDelete(Path("Alpha.TXT").c_str()));
  EXPECT_TRUE(RemoveFolder(Path("Sub").c_str()));
}

TEST_F(PlatformFile, Attributes) {
  WriteFile("f", "x");
  std::string f = Path("f");
  EXPECT_EQ(0u, GetAttributes(f.c_str()) & kAttrReadOnly);
  // Setting and clearing attributes return 0 for success and an error code otherwise, the opposite
  // sense of the functions that return bool.
  EXPECT_EQ(0u, SetAttributes(f.c_str(), kAttrReadOnly | kAttrArchive));
  EXPECT_NE(0u, GetAttributes(f.c_str()) & kAttrReadOnly);
  EXPECT_EQ(0u, ClearAttributes(f.c_str()));
  EXPECT_EQ(0u, GetAttributes(f.c_str()) & kAttrReadOnly);
  // ClearAttributes takes the read-only mark away but still leaves the archive attribute set.
  EXPECT_NE(0u, GetAttributes(f.c_str()) & kAttrArchive);
  EXPECT_NE(0u, SetAttributes(Path("missing").c_str(), kAttrArchive));
  EXPECT_EQ(kInvalidAttributes, GetAttributes(Path("missing").c_str()));
}

TEST_F(PlatformFile, SetFileDosTimeSetsAllThreeTimes) {
  // 2021-07-14 13:45:58, taken as local time.
  const uint16_t date = ((2021 - 1980) << 9) | (7 << 5) | 14;
  // Hours start at bit 11 and minutes at bit 5. Seconds are stored halved, 58 as 29, so odd
  // seconds cannot be expressed.
  const uint16_t time = (13 << 11) | (45 << 5) | (58 / 2);
  WriteFile("stamped", "x");
  // Mode "a" gives write access to an existing file without truncating it, which setting its times
  // needs.
  FileHandle file = FileOpen(Path("stamped").c_str(), "a");
  ASSERT_NE(InvalidFile(), file);
  EXPECT_EQ(0u, SetFileDosTime(file, date, time));
  EXPECT_TRUE(FileClose(file));

  FindData data;
  ASSERT_TRUE(FindFile(Path("stamped").c_str(), &data));
  FileTime local;
  FileTime expected;
  // The DOS stamp is local time while FindData carries UTC, so the expected value goes through the
  // same zone conversion.
  ASSERT_TRUE(DosTimeToFileTime(date, time, &local));
  ASSERT_TRUE(LocalFileTimeToUtc(local, &expected));
  EXPECT_EQ(FileTimeValue(expected), FileTimeValue(data.lastWriteTime));
  EXPECT_EQ(FileTimeValue(expected), FileTimeValue(data.lastAccessTime));
  EXPECT_EQ(FileTimeValue(expected), FileTimeValue(data.creationTime));

  // And back to the same DOS stamp.
  FileTime back;
  uint16_t backDate = 0;
  uint16_t backTime = 0;
  // The way back needs the steps in reverse: first from UTC to local time, then to the DOS fields.
  ASSERT_TRUE(UtcFileTimeToLocal(data.lastWriteTime, &back));
  ASSERT_TRUE(FileTimeToDosTime(back, &backDate, &backTime));
  EXPECT_EQ(date, backDate);
  EXPECT_EQ(time, backTime);

  // Invalid stamps are refused with an error code, not reported as success.
  file = FileOpen(Path("stamped").c_str(), "a");
  ASSERT_NE(InvalidFile(), file);
  // The four-bit month and five-bit hour can hold values outside the calendar, such as 13 and 24,
  // so the range must be checked and not just the field width.
  EXPECT_NE(0u, SetFileDosTime(file, (41 << 9) | (0 << 5) | 14, time));   // month 0
  EXPECT_NE(0u, SetFileDosTime(file, (41 << 9) | (13 << 5) | 14, time));  // month 13
  EXPECT_NE(0u, SetFileDosTime(file, date, (24 << 11)));                  // hour 24
  EXPECT_TRUE(FileClose(file));
}

// Past 19 January 2038 a 32-bit count of seconds overflows; every width of the build keeps these times.
TEST_F(PlatformFile, TimesAfter2038) {
  // The first stamp lies three seconds past the 32-bit limit when read as UTC. The others cover a
  // leap day, the year 2100, which has no 29 February, and the last moment a DOS stamp can hold.
  const struct {
    const char* what;
    uint16_t date;  // DOS date and time, local time
    uint16_t time;
  } stamps[] = {
      {"2038-01-19 03:14:10", ((2038 - 1980) << 9) | (1 << 5) | 19, (3 << 11) | (14 << 5) | 5},
      {"2040-02-29 12:00:00", ((2040 - 1980) << 9) | (2 << 5) | 29, 12 << 11},
      {"2100-03-01 00:00:02", ((2100 - 1980) << 9) | (3 << 5) | 1, 1},
      {"2107-12-31 23:59:58", (127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29},
  };
  WriteFile("late", "x");
  for (const auto& s : stamps) {
    SCOPED_TRACE(s.what);
    // The DOS stamp, as extraction sets it, comes back unchanged.
    FileHandle file = FileOpen(Path("late").c_str(), "a");
    ASSERT_NE(InvalidFile(), file);
    EXPECT_EQ(0u, SetFileDosTime(file, s.date, s.time));
    EXPECT_TRUE(FileClose(file));
    FindData data;
    ASSERT_TRUE(FindFile(Path("late").c_str(), &data));
    FileTime local;
    uint16_t date = 0;
    uint16_t time = 0;
    ASSERT_TRUE(UtcFileTimeToLocal(data.lastWriteTime, &local));
    ASSERT_TRUE(FileTimeToDosTime(local, &date, &time));
    EXPECT_EQ(s.date, date);
    EXPECT_EQ(s.time, time);

    // Exact UTC times, as PHTK records carry them, to the 100 ns tick.
    FileTime exact;
    ASSERT_TRUE(DosTimeToFileTime(s.date, s.time, &exact));
    // Adds 1234567 ticks of 100 ns, about 0.123 seconds, far finer than the two-second step of a
    // DOS stamp. The sum is used directly as UTC, with no zone conversion.
    exact = MakeFileTime(FileTimeValue(exact) + 1234567);
    file = FileOpen(Path("late").c_str(), "a");
    ASSERT_NE(InvalidFile(), file);
    // One of the three times is passed as null; the two that are given are the ones checked below.
    EXPECT_EQ(0u, SetFileTimes(file, nullptr, &exact, &exact));
    EXPECT_TRUE(FileClose(file));
    ASSERT_TRUE(FindFile(Path("late").c_str(), &data));
    EXPECT_EQ(FileTimeValue(exact), FileTimeValue(data.lastWriteTime));
    EXPECT_EQ(FileTimeValue(exact), FileTimeValue(data.lastAccessTime));
  }
}

TEST(PlatformTime, DosTimeConversions) {
  // 1980-01-01 00:00:00 and 2107-12-31 23:59:58 are the ends of the DOS range.
  struct Case {
    // The expected values count 100 ns ticks since 1601. They are the same on every machine
    // because this conversion applies no time zone: 1980-01-01 is day 138426, times 864000000000
    // ticks a day, which gives the first number.
    uint16_t date;
    uint16_t time;
    uint64_t fileTime;
  } const cases[] = {
      {(0 << 9) | (1 << 5) | 1, 0, 119600064000000000ull},
      {(20 << 9) | (2 << 5) | 29, (23 << 11) | (59 << 5) | 29, 125963423980000000ull},  // 2000-02-29
      {(127 << 9) | (12 << 5) | 31, (23 << 11) | (59 << 5) | 29, 159992927980000000ull},
  };
  for (const Case& c : cases) {
    FileTime t;
    ASSERT_TRUE(DosTimeToFileTime(c.date, c.time, &t));
    EXPECT_EQ(c.fileTime, FileTimeValue(t));
    uint16_t date = 0;
    uint16_t time = 0;
    ASSERT_TRUE(FileTimeToDosTime(t, &date, &time));
    EXPECT_EQ(c.date, date);
    EXPECT_EQ(c.time, time);
  }
  FileTime t;
  // Day 30 fits the five-bit field, but February 2001 has 28 days, so the conversion must know the
  // length of the month.
  EXPECT_FALSE(DosTimeToFileTime((21 << 9) | (2 << 5) | 30, 0, &t));  // 2001-02-30
  // UTC -> local -> UTC is the identity away from daylight-saving changes (mid-January here).
  const FileTime now = MakeFileTime(132551856000000000ull);  // 2021-01-15 12:00 UTC
  EXPECT_GT(FileTimeValue(CurrentUtcFileTime()), FileTimeValue(now));
  FileTime local;
  FileTime utc;
  ASSERT_TRUE(UtcFileTimeToLocal(now, &local));
  ASSERT_TRUE(LocalFileTimeToUtc(local, &utc));
  EXPECT_EQ(FileTimeValue(now), FileTimeValue(utc));
}

TEST_F(PlatformFile, MakePathCreatesEveryMissingFolder) {
  std::string deep = Path("a\\b\\c");
  EXPECT_TRUE(MakePath(deep.c_str()));
  EXPECT_TRUE(IsDirectory(Path("a").c_str()));
  EXPECT_TRUE(IsDirectory(Path("a\\b").c_str()));
  EXPECT_TRUE(IsDirectory(deep.c_str()));
  // Folders that already exist are no error, so a repeated call succeeds.
  EXPECT_TRUE(MakePath(deep.c_str()));
  // A trailing backslash adds a last pass over a folder that exists by then.
  EXPECT_TRUE(MakePath(Path("a\\x\\").c_str()));
  EXPECT_TRUE(IsDirectory(Path("a\\x").c_str()));
  EXPECT_TRUE(EnsureFolder(Path("e\\f\\").c_str()));
  EXPECT_TRUE(IsDirectory(Path("e\\f").c_str()));

  // A file in the way stops it.
  WriteFile("file", "x");
  // "file" exists but is not a folder, so nothing can be made below it.
  EXPECT_FALSE(MakePath(Path("file\\sub").c_str()));
  EXPECT_FALSE(MakePath(""));
  EXPECT_FALSE(MakePath(nullptr));
}

TEST_F(PlatformFile, MakePathNeverCutsAName) {
  // The last folder would not fit in 271 characters: nothing of a cut name may appear.
  std::string first = Path(std::string(100, 'a'));
  std::string second = first + "\\" + std::string(100, 'b');
  std::string tooLong = second + "\\" + std::string(100, 'c');
  ASSERT_GT(tooLong.size(), kPathSize - 1);
  ASSERT_LT(second.size(), kPathSize - 1);
  EXPECT_FALSE(MakePath(tooLong.c_str()));
  // The parent holds no folder with a shortened run of 'c'.
  EXPECT_TRUE(List(second).empty());
}

TEST_F(PlatformFile, MakePathOfRelativeFolder) {
  char saved[kPathSize];
  ASSERT_TRUE(GetCurrentFolder(saved, sizeof(saved)));
  // The current folder belongs to the whole process. Results are only stored until it is restored,
  // so later tests are unaffected, and TearDown does not have to remove a folder in use.
  ASSERT_TRUE(SetCurrentFolder(root_.c_str()));
  bool made = MakePath("rel\\sub");
  // A bare name has no folder part, so there is nothing to create before the file itself.
  FileHandle file = CreateForWrite("plain.txt");
  EXPECT_TRUE(SetCurrentFolder(saved));
  EXPECT_TRUE(made);
  EXPECT_TRUE(IsDirectory(Path("rel\\sub").c_str()));
  EXPECT_NE(InvalidFile(), file);
  if (file != InvalidFile()) FileClose(file);
  EXPECT_TRUE(FileExists(Path("plain.txt").c_str()));
}

TEST_F(PlatformFile, MakePathLeavesServerAndShareAlone) {
  // Server and share are never created; here the share does not exist, so nothing can be made.
  EXPECT_FALSE(MakePath("\\\\tka-no-such-server\\share\\a"));
  EXPECT_FALSE(IsDirectory("\\\\tka-no-such-server"));
  EXPECT_FALSE(IsDirectory("\\\\tka-no-such-server\\share"));
}

TEST_F(PlatformFile, CreateForWrite) {
  // Missing folders are made.
  FileHandle file = CreateForWrite(Path("new\\deeper\\out.bin").c_str());
  ASSERT_NE(InvalidFile(), file);
  EXPECT_EQ(3u, FileWrite(file, "abc", 3));
  EXPECT_TRUE(FileClose(file));
  EXPECT_TRUE(FileExists(Path("new\\deeper\\out.bin").c_str()));

  // A read-only file is replaced.
  WriteFile("locked", "old content");
  ASSERT_EQ(0u, SetAttributes(Path("locked").c_str(), kAttrReadOnly));
  file = CreateForWrite(Path("locked").c_str());
  ASSERT_NE(InvalidFile(), file);
  // The old content is gone as soon as the file is open, before anything is written.
  EXPECT_EQ(0, FileSize(file));
  EXPECT_EQ(3u, FileWrite(file, "new", 3));
  EXPECT_TRUE(FileClose(file));
  EXPECT_EQ(0u, GetAttributes(Path("locked").c_str()) & kAttrReadOnly);
  FindData data;
  ASSERT_TRUE(FindFile(Path("locked").c_str(), &data));
  EXPECT_EQ(3u, data.sizeLow);

  // A folder of that name is not a file to replace.
  ASSERT_TRUE(MakeDirectory(Path("dir").c_str()));
  EXPECT_EQ(InvalidFile(), CreateForWrite(Path("dir").c_str()));
  // Nor can a file stand where a folder must be.
  EXPECT_EQ(InvalidFile(), CreateForWrite(Path("locked\\inside").c_str()));
  EXPECT_EQ(InvalidFile(), CreateForWrite(nullptr));
}

TEST_F(PlatformFile, FileIdentityFollowsTheFileNotTheText) {
  WriteFile("a.bin", "a");
  WriteFile("b.bin", "b");
  FileIdentity a;
  FileIdentity again;
  FileIdentity b;
  ASSERT_TRUE(GetFileIdentity(Path("a.bin").c_str(), &a));
  ASSERT_TRUE(GetFileIdentity(Path("a.bin").c_str(), &again));
  ASSERT_TRUE(GetFileIdentity(Path("b.bin").c_str(), &b));
  // Two separate lookups of one path must compare equal, while two files in the same folder must
  // differ.
  EXPECT_TRUE(SameFile(a, again));
  EXPECT_FALSE(SameFile(a, b));
  FileHandle open = FileOpen(Path("a.bin").c_str(), "rb");
  ASSERT_NE(InvalidFile(), open);
  FileIdentity byHandle;
  // An identity taken from an open handle can be compared with one taken from a path.
  EXPECT_TRUE(GetHandleIdentity(open, &byHandle));
  EXPECT_TRUE(SameFile(a, byHandle));
  // A file in use is looked at without disturbing it.
  EXPECT_TRUE(GetFileIdentity(Path("a.bin").c_str(), &again));
  FileClose(open);
  EXPECT_FALSE(GetFileIdentity(Path("missing").c_str(), &again));
  EXPECT_FALSE(GetFileIdentity(nullptr, &again));
#ifdef _WIN32
  // Other spellings of the same name: letter case and the trailing dot the system drops.
  const char* spellings[] = {"A.BIN", "a.bin."};
  for (const char* spelling : spellings) {
    SCOPED_TRACE(spelling);
    ASSERT_TRUE(GetFileIdentity(Path(spelling).c_str(), &again));
    EXPECT_TRUE(SameFile(a, again));
  }
#else
  // A hard link is the same file; a symbolic link is a file of its own.
  std::string system = Path("a.bin");
  // The calls link and symlink take the system's path form, so the backslashes become slashes.
  std::replace(system.begin(), system.end(), '\\', '/');
  ASSERT_EQ(0, link(system.c_str(), (system + ".hard").c_str()));
  ASSERT_EQ(0, symlink(system.c_str(), (system + ".soft").c_str()));
  ASSERT_TRUE(GetFileIdentity(Path("a.bin.hard").c_str(), &again));
  EXPECT_TRUE(SameFile(a, again));
  // The lookup stops at the link itself; following it would give the identity of a.bin.
  ASSERT_TRUE(GetFileIdentity(Path("a.bin.soft").c_str(), &again));
  EXPECT_FALSE(SameFile(a, again));
#endif
}

#ifndef _WIN32
// Links made with the system's calls, named as the core names them.
class PlatformLinks : public PlatformFile {
 protected:
  std::string System(const std::string& name) const {
    std::string path = Path(name);
    std::replace(path.begin(), path.end(), '\\', '/');
    return path;
  }
  // The target is stored as a full path, so the link works from any folder. It need not exist,
  // which is how dangling links are made.
  void Link(const std::string& target, const std::string& name) {
    ASSERT_EQ(0, symlink(System(target).c_str(), System(name).c_str())) << name;
  }
  // Returns at most 64 bytes, or "(none)" if the file does not open. ASSERT macros need a void
  // function, so failures come back as text for the caller to compare.
  std::string Read(const std::string& name) {
    FileHandle file = FileOpen(Path(name).c_str(), "rb");
    if (file == InvalidFile()) return "(none)";
    char buffer[64];
    uint32_t n = FileRead(file, buffer, sizeof(buffer));
    FileClose(file);
    // kReadFailed used as a length would run far beyond the buffer, so a failed read gives an
    // empty string.
    return std::string(buffer, n == kReadFailed ? 0 : n);
  }
};

TEST_F(PlatformLinks, LinksAreSeenNotFollowed) {
  ASSERT_TRUE(MakeDirectory(Path("real").c_str()));
  WriteFile("real\\f", "f");
  Link("real", "linked");
  Link("nowhere", "dangling");
  EXPECT_TRUE(IsSymbolicLink(Path("linked").c_str()));
  EXPECT_TRUE(IsSymbolicLink(Path("dangling").c_str()));
  EXPECT_FALSE(IsSymbolicLink(Path("real").c_str()));
  EXPECT_FALSE(IsSymbolicLink(Path("linked\\f").c_str()));  // reached through a link, itself a file
  EXPECT_FALSE(IsSymbolicLink(Path("missing").c_str()));

  // Offset of the first character after the root and its backslash. Links in the path of the
  // temporary folder itself are thus left out of the check.
  const size_t from = root_.size() + 1;
  // Only components used as folders count, so "linked" is clean but "linked\\" is not. A missing
  // component is no link, ".." does not hide a later link, and a link without a target still
  // counts.
  struct Case {
    const char* path;
    bool throughLink;
  } const cases[] = {
      {"real\\f", false},
      {"real\\new\\g", false},
      {"linked", false},  // the last component is a file's own name
      {"linked\\", true},
      {"linked\\f", true},
      {"real\\..\\linked\\x\\y", true},
      {"dangling\\f", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.throughLink, PassesThroughLink(Path(c.path).c_str(), from)) << c.path;
  }
  // Links before `from` belong to whoever chose that folder.
  EXPECT_FALSE(PassesThroughLink(Path("linked\\f").c_str(), root_.size() + 1 + strlen("linked\\")));
}

TEST_F(PlatformLinks, CreateForWriteReplacesALinkInsteadOfWritingThroughIt) {
  WriteFile("victim", "keep");
  // The read-only mark is a second witness: following the link would have to clear it before the
  // target could be written.
  ASSERT_EQ(0u, SetAttributes(Path("victim").c_str(), kAttrReadOnly));
  Link("victim", "to-file");
  // Writing through this link would create "absent", which the last check rules out.
  Link("absent", "to-nothing");
  for (const char* name : {"to-file", "to-nothing"}) {
    SCOPED_TRACE(name);
    FileHandle file = CreateForWrite(Path(name).c_str());
    ASSERT_NE(InvalidFile(), file);
    EXPECT_EQ(3u, FileWrite(file, "new", 3));
    FileClose(file);
    EXPECT_FALSE(IsSymbolicLink(Path(name).c_str()));
    EXPECT_EQ("new", Read(name));
  }
  EXPECT_EQ("keep", Read("victim"));
  EXPECT_EQ(kAttrReadOnly, GetAttributes(Path("victim").c_str()) & kAttrReadOnly);
  EXPECT_FALSE(FileExists(Path("absent").c_str()));
}
#endif

TEST_F(PlatformFile, MakeTempName) {
  std::string folder = root_ + "\\";
  std::vector<std::string> seen;
  for (int i = 0; i < 20; ++i) {
    char name[kPathSize];
    // Only the folder part of the first argument counts.
    ASSERT_TRUE(MakeTempName((folder + "ignored.name").c_str(), ".~cx", name, sizeof(name)));
    std::string text = name;
    ASSERT_EQ(0u, text.find(folder));
    std::string digits = text.substr(folder.size());
    // Makes sure there is at least one character before the four of the suffix, so the substr
    // below cannot start before the beginning.
    ASSERT_GT(digits.size(), 4u);
    ASSERT_EQ(".~cx", digits.substr(digits.size() - 4));
    // What remains must be one to eight decimal digits.
    digits.resize(digits.size() - 4);
    EXPECT_GE(digits.size(), 1u);
    EXPECT_LE(digits.size(), 8u);
    EXPECT_EQ(std::string::npos, digits.find_first_not_of("0123456789")) << digits;
    EXPECT_FALSE(FileExists(name));
    // Taking the name makes the next draw avoid it.
    WriteFile(text.substr(folder.size()), "");
    EXPECT_EQ(seen.end(), std::find(seen.begin(), seen.end(), text));
    seen.push_back(text);
  }
}

#ifndef _WIN32  // paths this long do not fit the Windows system's limit
TEST_F(PlatformFile, MakeTempNameGivesUpWhenEveryCutCandidateExists) {
  // The folder leaves room for one digit: every candidate is cut to one of ten names.
  std::string folder = root_;
  // Each pass adds a backslash and at most 100 letters, and the last is shortened to end at
  // kPathSize - 3. With the closing backslash that is kPathSize - 2, leaving room for one digit
  // and the terminating zero.
  while (folder.size() < kPathSize - 3) {
    folder += "\\" + std::string(std::min<size_t>(100, kPathSize - 4 - folder.size()), 'd');
  }
  folder += "\\";
  ASSERT_EQ(kPathSize - 2, folder.size());
  ASSERT_TRUE(MakePath(folder.c_str()));
  // Takes all ten possible names, so that no draw can succeed.
  for (char digit = '0'; digit <= '9'; ++digit) {
    FileHandle file = FileOpen((folder + digit).c_str(), "wb");
    ASSERT_NE(InvalidFile(), file);
    FileClose(file);
  }
  // Starts non-empty so that the final check proves the failing call cleared the buffer.
  char name[kPathSize] = "x";
  EXPECT_FALSE(MakeTempName(folder.c_str(), ".tmp", name, sizeof(name)));
  EXPECT_STREQ("", name);
}
#endif

#ifndef _WIN32
// The system's (UTF-8, "/") form of a core path, made here with plain string work.
std::string Utf8Path(const std::string& ansi) {
  std::string out;
  for (unsigned char c : ansi) {
    if (c == '\\') {
      out += '/';
    } else if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c >= 0xA0) {
      // From 0xA0 up, a Windows-1252 byte equals its Unicode code point, which takes two bytes in
      // UTF-8. For 0xE9 they are 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c == 0x80) {
      out += "\xE2\x82\xAC";
    } else if (c == 0x81) {
      out += "\xC2\x81";
    } else {
      // The remaining bytes up to 0x9F do not equal their code points. They fail the test and are
      // left out of the result.
      ADD_FAILURE() << "no form for byte " << static_cast<int>(c) << " in this helper";
    }
  }
  return out;
}

// Asks the system directly, past the platform layer; lstat also finds a link whose target is
// missing.
bool SystemExists(const std::string& utf8) {
  struct stat st;
  return lstat(utf8.c_str(), &st) == 0;
}

TEST_F(PlatformFile, Windows1252NamesAreUtf8OnDisk) {
  ASSERT_TRUE(SystemExists(Utf8Path(root_))) << "the root's name is plain ASCII here";
  ASSERT_TRUE(MakeDirectory(Path("caf\xE9").c_str()));
  // Literals such as "\xDF" "e.txt" are split because 'e' is a hex digit and would otherwise
  // become part of the escape.
  struct Case {
    const char* ansi;  // relative to the root, as the core writes it
    const char* utf8;  // as the system must hold it
  } const cases[] = {
      {"Gr\xFC\xDF" "e.txt", "Gr\xC3\xBC\xC3\x9F" "e.txt"},
      {"caf\xE9\\na\xEFve.txt", "caf\xC3\xA9/na\xC3\xAFve.txt"},
      {"\x80uro \x81.txt", "\xE2\x82\xACuro \xC2\x81.txt"},  // 0x81: unassigned in 1252, kept as U+0081
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.utf8);
    WriteFile(c.ansi, "data");
    const std::string onDisk = Utf8Path(root_) + "/" + c.utf8;
    EXPECT_TRUE(SystemExists(onDisk));
    // The raw Windows-1252 bytes must not appear as a name on disk.
    EXPECT_FALSE(SystemExists(Utf8Path(root_) + "/" + std::string(c.ansi)));
    EXPECT_TRUE(FileExists(Path(c.ansi).c_str()));
    FindData data;
    ASSERT_TRUE(FindFile(Path(c.ansi).c_str(), &data));
    EXPECT_EQ(NamePart(c.ansi), std::string(data.name));
    EXPECT_EQ(0u, data.reserved1);
  }
  // Listings and wildcard lookups give the Windows-1252 names back, unmarked.
  std::vector<std::string> names;
  for (const FindData& entry : List(root_)) {
    EXPECT_EQ(0u, entry.reserved1) << entry.name;
    names.push_back(entry.name);
  }
  std::sort(names.begin(), names.end());
  // std::string compares bytes as unsigned values, so the name that starts with 0x80 sorts last.
  EXPECT_EQ((std::vector<std::string>{"Gr\xFC\xDF" "e.txt", "caf\xE9", "\x80uro \x81.txt"}), names);
  ASSERT_EQ(1u, List(Path("caf\xE9")).size());
  EXPECT_STREQ("na\xEFve.txt", List(Path("caf\xE9"))[0].name);
  FindData data;
  // 0xCF is the capital of 0xEF, so a match that folds only ASCII letters would miss this file.
  ASSERT_TRUE(FindFile(Path("caf\xE9\\NA\xCF*").c_str(), &data)) << "upper-cased with the code page's rules";
  EXPECT_STREQ("na\xEFve.txt", data.name);

  EXPECT_TRUE(FileDelete(Path("caf\xE9\\na\xEFve.txt").c_str()));
  EXPECT_TRUE(RemoveFolder(Path("caf\xE9").c_str()));
  EXPECT_FALSE(SystemExists(Utf8Path(root_) + "/caf\xC3\xA9"));
}

TEST_F(PlatformFile, NamesWindows1252CannotHoldAreMarked) {
  struct Case {
    const char* utf8;  // as the system holds it
    const char* ansi;  // as it is reported
    bool marked;
  } const cases[] = {
      {"bad\xFF.txt", "bad?.txt", true},                    // not UTF-8
      {"\xE6\x97\xA5\xE6\x9C\xAC.txt", "??.txt", true},     // outside 1252
      {"\xC3\xA0 la carte?.txt", "\xE0 la carte?.txt", false},  // a real '?' (legal here) is no mark
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ansi);
    const std::string onDisk = Utf8Path(root_) + "/" + c.utf8;
    // The file is created by a system call because no core path can spell the first two names.
    const int fd = open(onDisk.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    close(fd);
    std::vector<FindData> entries = List(root_);
    // Holds in every round because the file of the round before was unlinked.
    ASSERT_EQ(1u, entries.size());
    EXPECT_STREQ(c.ansi, entries[0].name);
    EXPECT_EQ(c.marked ? kNameNotAnsi : 0u, entries[0].reserved1);
    FindData data;
    ASSERT_TRUE(FindFile(Path("*.TXT").c_str(), &data));
    EXPECT_STREQ(c.ansi, data.name);
    EXPECT_EQ(c.marked ? kNameNotAnsi : 0u, data.reserved1);
    // Such a name does not lead back to the file.
    FileHandle file = FileOpen(Path(c.ansi).c_str(), "r");
    // The '?' of a marked name replaces something else, so opening it finds nothing. In the third
    // name the '?' is really on disk and the file opens.
    EXPECT_EQ(!c.marked, file != InvalidFile());
    if (file != InvalidFile()) FileClose(file);
    // Removal also needs the system's name: DeleteTree has only the reported one, which does not
    // lead to a marked file.
    ASSERT_EQ(0, unlink(onDisk.c_str()));
  }
}

TEST_F(PlatformFile, Utf8FormsLongerThanTheCorePathLimit) {
  // About 250 characters, over 450 bytes as UTF-8: the system calls get the whole path.
  std::string folder = root_;
  while (folder.size() < kPathSize - 32) {
    // Each 0xE9 is one byte here and two in UTF-8, so 100 letters become 200 bytes, which stays
    // below the usual limit of 255 for a single name.
    folder += "\\" + std::string(std::min<size_t>(100, kPathSize - 32 - folder.size()), '\xE9');
  }
  ASSERT_TRUE(MakePath(folder.c_str()));
  const std::string file = folder + "\\\xFC.txt";
  ASSERT_LT(file.size(), kPathSize);
  ASSERT_GT(Utf8Path(file).size(), 400u);
  // WriteFile puts the root in front again, so the root and its backslash are cut off.
  WriteFile(file.substr(root_.size() + 1), "x");
  EXPECT_TRUE(SystemExists(Utf8Path(file)));
  std::vector<FindData> entries = List(folder);
  ASSERT_EQ(1u, entries.size());
  EXPECT_STREQ("\xFC.txt", entries[0].name);
}

TEST(PlatformFolders, ProcessFoldersComeBackAsWindows1252) {
  char saved[kPathSize];
  ASSERT_TRUE(GetCurrentFolder(saved, sizeof(saved)));
  char temp[kPathSize];
  ASSERT_TRUE(GetTempFolder(temp, sizeof(temp)));
  char root[kPathSize];
  ASSERT_TRUE(MakeTempName(temp, ".tkt", root, sizeof(root)));
  ASSERT_TRUE(MakeDirectory(root));
  const std::string accented = std::string(root) + "\\d\xE9j\xE0";
  // This character lies outside Windows-1252, so the folder is made and entered with system calls.
  const std::string utf8Kana = Utf8Path(root) + "/\xE3\x81\x82";
  ASSERT_TRUE(MakeDirectory(accented.c_str()));
  ASSERT_EQ(0, mkdir(utf8Kana.c_str(), 0755));

  char path[kPathSize];
  ASSERT_TRUE(SetCurrentFolder(accented.c_str()));
  EXPECT_TRUE(GetCurrentFolder(path, sizeof(path)));
  EXPECT_EQ(accented, std::string(path));
  ASSERT_EQ(0, chdir(utf8Kana.c_str()));
  EXPECT_FALSE(GetCurrentFolder(path, sizeof(path))) << "a path with '?' would name another folder";
  EXPECT_STREQ("", path);

  // Leaves the test folders before they are removed and restores the state shared by the whole
  // process. No fixture cleans up here, so the three folders are removed by hand, the inner ones
  // first.
  ASSERT_TRUE(SetCurrentFolder(saved));
  rmdir(utf8Kana.c_str());
  RemoveFolder(accented.c_str());
  RemoveFolder(root);
}
#endif

TEST(PlatformFolders, ProcessFolders) {
  char path[kPathSize];
  ASSERT_TRUE(GetTempFolder(path, sizeof(path)));
  EXPECT_EQ('\\', path[strlen(path) - 1]);
  EXPECT_TRUE(IsDirectory(path));
  ASSERT_TRUE(GetCurrentFolder(path, sizeof(path)));
  EXPECT_TRUE(IsDirectory(path));
  ASSERT_TRUE(GetProgramPath(path, sizeof(path)));
  EXPECT_TRUE(FileExists(path));
  // Two bytes hold one character and the terminating zero, so the call must fail and not return a
  // cut path.
  char tiny[2];
  EXPECT_FALSE(GetProgramPath(tiny, sizeof(tiny)));
}

}  // namespace
}  // namespace tka
