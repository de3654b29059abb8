// UTF-8 paths, as the tools use them: the conversions between UTF-8, UTF-16 and Windows-1252, the meeting
// of entry names (Windows-1252) and paths, and files, folders and extraction under names that no ANSI code
// page holds. Runs natively and, in the Windows test build, under the wide system calls.
#include <gtest/gtest.h>

#include <string.h>

#include <algorithm>
#include <string>
#include <vector>

#include "cli/console.h"
#include "packer/source_tree.h"
#include "platform/common/codepage.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/text.h"
#include "tests/archive_harness.h"

namespace tka {
namespace {

using tka_test::ArchiveBuilder;
using tka_test::Harness;
using tka_test::ReadWholeFile;
using tka_test::ScratchFolder;
using tka_test::Tree;
using Names = std::vector<std::string>;

// "Łukasz", "日本", "Ωmega", "Ärger" in UTF-8.
const char kLukasz[] = "\xC5\x81ukasz";
const char kNihon[] = "\xE6\x97\xA5\xE6\x9C\xAC";
const char kOmega[] = "\xCE\xA9mega";
const char kAergerUtf8[] = "\xC3\x84rger";
const char kAergerAnsi[] = "\xC4rger";

// Switches the platform layer to UTF-8 paths for one test, as the tools do at start.
class Utf8PathsOn {
 public:
  Utf8PathsOn() { SetUtf8Paths(true); }
  ~Utf8PathsOn() { SetUtf8Paths(false); }
};

std::u16string Wide(const std::string& utf8, bool* ok, size_t size = 64) {
  std::vector<uint16_t> out(size);
  size_t written = 0;
  *ok = Utf8ToWide(utf8.c_str(), out.data(), out.size(), &written);
  EXPECT_EQ(0, out[written]);
  return std::u16string(out.begin(), out.begin() + static_cast<std::ptrdiff_t>(written));
}

std::string Narrow(const std::u16string& wide, bool* ok, size_t size = 64) {
  std::vector<char> out(size);
  size_t written = 0;
  *ok = WideToUtf8(reinterpret_cast<const uint16_t*>(wide.data()), wide.size(), out.data(), out.size(), &written);
  EXPECT_EQ(strlen(out.data()), written);
  return std::string(out.data(), written);
}

TEST(PlatformUnicode, Utf8ToUtf16) {
  struct Case {
    const char* utf8;
    std::u16string wide;
    bool ok;
  } cases[] = {
      {"", u"", true},
      {"plain.txt", u"plain.txt", true},
      {"\xC3\x84rger", u"\u00C4rger", true},
      {"\xE2\x82\xAC\xE6\x97\xA5", u"\u20AC\u65E5", true},
      {"\xF0\x9F\x98\x80!", u"\xD83D\xDE00!", true},             // beyond the BMP: a surrogate pair
      {"\xF4\x8F\xBF\xBF", u"\xDBFF\xDFFF", true},               // U+10FFFF, the last one
      {"a\xFF" "b", u"a\uFFFDb", false},                         // a byte that never starts UTF-8
      {"cut\xE6\x97", u"cut\uFFFD", false},                      // a sequence cut short: one replacement
      {"\xC0\xAF", u"\uFFFD", false},                            // an overlong '/': one bad sequence
      {"\xED\xA0\x80x", u"\uFFFDx", false},                      // an encoded surrogate
      {"\xF4\x90\x80\x80", u"\uFFFD", false},                    // beyond U+10FFFF
      {"\x80\x80", u"\uFFFD\uFFFD", false},                      // stray continuation bytes
  };
  for (const Case& c : cases) {
    bool ok = false;
    EXPECT_EQ(c.wide, Wide(c.utf8, &ok)) << c.utf8;
    EXPECT_EQ(c.ok, ok) << c.utf8;
  }
}

TEST(PlatformUnicode, Utf16ToUtf8) {
  struct Case {
    std::u16string wide;
    const char* utf8;
    bool ok;
  } cases[] = {
      {u"", "", true},
      {u"\u00C4rger", "\xC3\x84rger", true},
      {u"\u0141ukasz\\\u65E5\u672C", "\xC5\x81ukasz\\\xE6\x97\xA5\xE6\x9C\xAC", true},
      {u"\xD83D\xDE00", "\xF0\x9F\x98\x80", true},
      {u"a\xD83D", "a\xEF\xBF\xBD", false},            // a high surrogate at the end
      {u"\xDE00\xD83D" "b", "\xEF\xBF\xBD\xEF\xBF\xBD" "b", false},  // the halves the wrong way round
      {u"\xD83Dx", "\xEF\xBF\xBDx", false},            // a high surrogate before no low one
  };
  for (const Case& c : cases) {
    bool ok = false;
    EXPECT_EQ(std::string(c.utf8), Narrow(c.wide, &ok)) << c.utf8;
    EXPECT_EQ(c.ok, ok) << c.utf8;
  }
}

// Output that does not fit is cut between characters: never half a pair or half a sequence.
TEST(PlatformUnicode, ShortOutputsCutBetweenCharacters) {
  bool ok = true;
  EXPECT_EQ(u"a", Wide("a\xF0\x9F\x98\x80", &ok, 3));  // room for "a" and one unit, not the pair
  EXPECT_FALSE(ok);
  EXPECT_EQ(u"a\xD83D\xDE00", Wide("a\xF0\x9F\x98\x80", &ok, 4));
  EXPECT_TRUE(ok);
  EXPECT_EQ("a", Narrow(u"a\u65E5", &ok, 4));  // three bytes do not fit beside "a"
  EXPECT_FALSE(ok);
  EXPECT_EQ("a\xE6\x97\xA5", Narrow(u"a\u65E5", &ok, 5));
  EXPECT_TRUE(ok);
}

TEST(PlatformUnicode, Windows1252AndUtf8) {
  // The bytes 0x80 to 0x9F are where 1252 differs from Latin-1; the five it leaves unassigned stay C1.
  struct Case {
    const char* ansi;
    const char* utf8;
  } cases[] = {
      {"\x80", "\xE2\x82\xAC"},  // euro sign
      {"\x81", "\xC2\x81"},      // unassigned
      {"\x8A", "\xC5\xA0"},      // S with caron
      {"\x8D\x8F\x90\x9D", "\xC2\x8D\xC2\x8F\xC2\x90\xC2\x9D"},
      {"\x93q\x94", "\xE2\x80\x9Cq\xE2\x80\x9D"},
      {"\x9F", "\xC5\xB8"},      // Y with diaeresis
      {"\xA0\xC4\xFF", "\xC2\xA0\xC3\x84\xC3\xBF"},
  };
  for (const Case& c : cases) {
    char utf8[32];
    EXPECT_STREQ(c.utf8, (AnsiToUtf8(c.ansi, utf8, sizeof utf8), utf8)) << c.ansi;
    EXPECT_EQ(strlen(c.utf8), AnsiUtf8Length(c.ansi));
    char ansi[32];
    EXPECT_TRUE(Utf8ToAnsi(c.utf8, ansi, sizeof ansi));
    EXPECT_STREQ(c.ansi, ansi);
  }
  // Every byte comes back.
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  std::vector<char> utf8(all.size() * 3 + 1);
  AnsiToUtf8(all.c_str(), utf8.data(), utf8.size());
  std::vector<char> back(all.size() + 1);
  EXPECT_TRUE(Utf8ToAnsi(utf8.data(), back.data(), back.size()));
  EXPECT_EQ(all, std::string(back.data()));
}

TEST(PlatformUnicode, EntryNamesAndPathsMeetInOnePlace) {
  struct Case {
    const char* name;  // Windows-1252, as stored
    const char* path;  // UTF-8, as a path spells it
    bool toName;       // PathToName succeeds
  } cases[] = {
      {"plain.txt", "plain.txt", true},
      {"\xC4rger.txt", "\xC3\x84rger.txt", true},
      {"caf\xE9\\\x80.txt", "caf\xC3\xA9\\\xE2\x82\xAC.txt", true},
      {"??.txt", "\xE6\x97\xA5\xE6\x9C\xAC.txt", false},  // 1252 has no kanji
      {"bad?.txt", "bad\xFF.txt", false},                  // not UTF-8
  };
  char out[kPathSize];
  {
    Utf8PathsOn utf8;
    for (const Case& c : cases) {
      EXPECT_EQ(c.toName, PathToName(c.path, out, sizeof out)) << c.path;
      EXPECT_STREQ(c.name, out);
      if (!c.toName) continue;
      EXPECT_TRUE(NameToPath(c.name, out, sizeof out));
      EXPECT_STREQ(c.path, out);
    }
    // A name whose UTF-8 form does not fit is reported, never passed on cut.
    EXPECT_FALSE(NameToPath("\xC4\xC4", out, 4));
    EXPECT_TRUE(NameToPath("\xC4\xC4", out, 5));
  }
  // With ANSI paths (the self-extractor's) both are the identity.
  for (const Case& c : cases) {
    EXPECT_TRUE(NameToPath(c.name, out, sizeof out));
    EXPECT_STREQ(c.name, out);
    EXPECT_TRUE(PathToName(c.path, out, sizeof out));
    EXPECT_STREQ(c.path, out);
  }
}

bool CollectNames(void* user, const FindData& entry) {
  static_cast<Names*>(user)->push_back(entry.name);
  return true;
}

// Files and folders whose paths hold characters no ANSI code page has, through every path call.
TEST(PlatformUnicode, FilesUnderNamesOutsideEveryCodePage) {
  Utf8PathsOn utf8;
  ScratchFolder scratch;
  const std::string lukasz = scratch / kLukasz;
  const std::string nihon = lukasz + "\\" + kNihon;
  const std::string file = nihon + "\\" + kAergerUtf8 + ".txt";
  ASSERT_TRUE(MakeDirectory(lukasz.c_str()));
  ASSERT_TRUE(MakePath(nihon.c_str()));
  FileHandle out = FileOpen(file.c_str(), "w");
  ASSERT_NE(InvalidFile(), out);
  EXPECT_EQ(5u, FileWrite(out, "hello", 5));
  FileClose(out);

  EXPECT_EQ("hello", ReadWholeFile(file));
  EXPECT_TRUE(FileExists(file.c_str()));
  EXPECT_TRUE(IsDirectory(nihon.c_str()));
  FindData found;
  ASSERT_TRUE(FindFile(file.c_str(), &found));
  EXPECT_STREQ((std::string(kAergerUtf8) + ".txt").c_str(), found.name);
  ASSERT_TRUE(FindFile((nihon + "\\*.txt").c_str(), &found));
  EXPECT_STREQ((std::string(kAergerUtf8) + ".txt").c_str(), found.name);
  Names listed;
  ASSERT_TRUE(ListFolder(lukasz.c_str(), CollectNames, &listed));
  EXPECT_EQ(Names{kNihon}, listed);
  FileIdentity a, b;
  ASSERT_TRUE(GetFileIdentity(file.c_str(), &a));
  EXPECT_EQ(0u, SetAttributes(file.c_str(), kAttrReadOnly));
  EXPECT_NE(0u, GetAttributes(file.c_str()) & kAttrReadOnly);
  EXPECT_EQ(0u, ClearAttributes(file.c_str()));

  const std::string moved = lukasz + "\\" + kOmega + ".txt";
  ASSERT_TRUE(FileMove(file.c_str(), moved.c_str()));
  ASSERT_TRUE(GetFileIdentity(moved.c_str(), &b));
  EXPECT_TRUE(SameFile(a, b));
  EXPECT_FALSE(FileExists(file.c_str()));

  // The current folder comes back as it was set.
  char saved[kPathSize];
  ASSERT_TRUE(GetCurrentFolder(saved, sizeof saved));
  ASSERT_TRUE(SetCurrentFolder(nihon.c_str()));
  char current[kPathSize];
  EXPECT_TRUE(GetCurrentFolder(current, sizeof current));
  EXPECT_NE(nullptr, strstr(current, kNihon)) << current;
  EXPECT_TRUE(FileExists((std::string("..\\") + kOmega + ".txt").c_str()));
  ASSERT_TRUE(SetCurrentFolder(saved));

  EXPECT_TRUE(FileDelete(moved.c_str()));
  EXPECT_TRUE(RemoveFolder(nihon.c_str()));
  EXPECT_FALSE(IsDirectory(nihon.c_str()));
}

// Entry names (Windows-1252) reach the disk in UTF-8 below a folder no code page can name, and the
// overwrite check finds them there.
TEST(PlatformUnicode, ExtractionSpellsEntryNamesAsPaths) {
  Utf8PathsOn utf8;
  ScratchFolder scratch;
  const std::string archivePath = scratch / (std::string(kNihon) + ".tka");
  const std::string out = scratch / kLukasz;
  ArchiveBuilder b;
  b.Archive().Folder("caf\xE9").File("caf\xE9\\\x80.txt", "euro").File(std::string(kAergerAnsi) + ".txt", "anger");
  b.File(std::string(130, '\xE9'), "too long once spelled in UTF-8").End();
  ASSERT_TRUE(b.WriteTo(archivePath));
  ASSERT_TRUE(MakeDirectory(out.c_str()));
  ASSERT_LT(out.size() + 1 + 130, kNameBufferSize) << "the long name fits as 1252 text";
  ASSERT_GE(out.size() + 1 + 260, kNameBufferSize) << "but not in UTF-8";

  Harness h;
  ASSERT_EQ(0u, h.archive.Open(archivePath.c_str()));
  h.SetExtract(out);
  h.Extract();
  EXPECT_EQ((Names{"caf\xC3\xA9\\", "caf\xC3\xA9\\\xE2\x82\xAC.txt", std::string(kAergerUtf8) + ".txt"}), Tree(out));
  EXPECT_EQ("euro", ReadWholeFile(out + "\\caf\xC3\xA9\\\xE2\x82\xAC.txt"));
  ASSERT_EQ(4u, h.done.size());
  EXPECT_NE(0u, h.done[3].second) << "a name too long in UTF-8 is refused, not cut";
  h.archive.Close();

  Harness again;
  again.overwriteAnswer = Skip;
  ASSERT_EQ(0u, again.archive.Open(archivePath.c_str()));
  again.SetExtract(out);
  again.Extract({std::string(kAergerAnsi) + ".txt"});
  EXPECT_EQ(Names{std::string(kAergerAnsi) + ".txt"}, again.overwriteAsked);
}

// The walk of a source folder: names Windows-1252 holds are stored converted, the others under a
// substitute, and every file is read by its own path.
TEST(PlatformUnicode, SourceTreeStoresWhatWindows1252Holds) {
  Utf8PathsOn utf8;
  ScratchFolder scratch;
  const std::string omega = scratch / kOmega;
  ASSERT_TRUE(MakeDirectory(omega.c_str()));
  ASSERT_TRUE(ArchiveBuilder::WriteFile(omega + "\\" + kAergerUtf8 + ".txt", "anger"));
  ASSERT_TRUE(ArchiveBuilder::WriteFile(omega + "\\" + kNihon + ".txt", "japan"));
  struct Case {
    std::string added;
    Names names;
    std::vector<bool> renamed;
  } cases[] = {
      {omega + "\\.", {std::string(kAergerAnsi) + ".txt", "__.txt"}, {false, true}},
      {omega, {"_mega", "_mega\\" + std::string(kAergerAnsi) + ".txt", "_mega\\__.txt"}, {true, false, true}},
  };
  for (const Case& c : cases) {
    SourceTree tree;
    ASSERT_TRUE(tree.Add(c.added)) << tree.Error();
    Names names;
    std::vector<bool> renamed;
    for (const SourceItem& item : tree.Items()) {
      names.push_back(item.name);
      renamed.push_back(item.renamed);
      if (!item.isFolder) {
        EXPECT_NE("", ReadWholeFile(item.path)) << item.shown;
      }
      EXPECT_NE(std::string::npos, item.shown.find(kOmega)) << item.shown;
    }
    EXPECT_EQ(c.names, names) << c.added;
    EXPECT_EQ(c.renamed, renamed) << c.added;
  }
}

// The command line's paths reach the platform layer as typed once paths are UTF-8; with ANSI paths they are
// converted, and refused where Windows-1252 falls short. Archive texts are converted either way.
TEST(PlatformUnicode, ConsolePathsFollowThePlatformsEncoding) {
  struct Case {
    std::string typed;
    bool ansiOk;
    std::string ansi;
  } cases[] = {
      {"plain\\a.tka", true, "plain\\a.tka"},
      {std::string(kAergerUtf8) + ".tka", true, std::string(kAergerAnsi) + ".tka"},
      {std::string(kLukasz) + "\\" + kNihon + ".tka", false, ""},
  };
  for (const Case& c : cases) {
    std::string path;
    {
      Utf8PathsOn utf8;
      ASSERT_TRUE(Console::ToPath(c.typed, &path));
      EXPECT_EQ(c.typed, path);
      EXPECT_EQ(c.typed, Console::FromPath(path));
    }
    EXPECT_EQ(c.ansiOk, Console::ToPath(c.typed, &path)) << c.typed;
    if (!c.ansiOk) continue;
    EXPECT_EQ(c.ansi, path);
    EXPECT_EQ(c.typed, Console::FromPath(path));
  }
  std::string ansi;
  Utf8PathsOn utf8;
  EXPECT_TRUE(Console::ToAnsi(std::string(kAergerUtf8), &ansi));
  EXPECT_EQ(kAergerAnsi, ansi);
  EXPECT_EQ(kAergerUtf8, Console::FromAnsi(kAergerAnsi));
}

}  // namespace
}  // namespace tka
