// Entry names and volume names: the tables of cases the reader must reproduce exactly.
#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "archive/tka_archive.h"

namespace tka {
namespace {

// Checks how stored entry names become relative Windows paths, how volume names are numbered, and
// how result codes map to names, messages and exit codes. The name tests go through one helper,
// which passes the raw bytes with an explicit length, so the input needs no terminator, and reads
// the cleaned name back up to its terminating zero. Tables pin individual conversions, while a
// sweep over short generated names checks the rule that a cleaned name cannot climb out of the
// destination folder.
std::string Processed(const std::string& raw, bool folder = false, bool oem = false, bool keepRoots = false) {
  char out[kNameBufferSize];
  ProcessEntryName(raw.data(), static_cast<uint32_t>(raw.size()), oem, folder, keepRoots, out);
  return out;
}

// Parent parts are dropped, not resolved: "dir\..\..\x" keeps "dir" and gives "dir\x". Two leading
// dots of a part go even when more text follows, so "..x" gives "x" and "..." gives ".", while
// dots inside a part, as in "a..b", stay. A share root that takes up the whole name leaves an
// empty string. The literal with control characters is split because "\x01b" would be read as one
// longer hex escape.
TEST(ArchiveNameTest, CleaningTable) {
  struct Case {
    const char* stored;
    const char* expected;
  } cases[] = {
      {"dir\\..\\..\\x", "dir\\x"},
      {"..\\x", "x"},
      {"dir\\..", "dir\\"},
      {"a..b", "a..b"},
      {"./x", "x"},
      {"\\\\srv\\share\\d\\f", "d\\f"},
      {"C:\\d\\f", "d\\f"},
      {"a/b", "a\\b"},
      {"a*b", "a_b"},
      {"..x", "x"},
      {"...", "."},
      {"a\\..\\..\\..\\..\\b", "a\\b"},
      {"../../etc/passwd", "etc\\passwd"},
      {"/abs/path", "abs\\path"},
      {".\\.\\x", "x"},
      {"a\\...\\b", "a\\.\\b"},
      {"x\\..y", "x\\y"},
      {"q\"<>|?*", "q______"},
      {"a\x01" "b\x1f" "c", "a_b_c"},
      {"\xe9t\xe9.txt", "\xe9t\xe9.txt"},
      {"\\\\srv\\share", ""},
      {"\\\\srv", ""},
      {"..\\", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.expected, Processed(c.stored)) << "stored: " << c.stored;
  }
}

// The order matters for "C:", which becomes a removable root once the backslash is added. "share"
// has no leading double backslash and so is kept as an ordinary folder, and an empty name stays
// empty instead of turning into a lone backslash.
TEST(ArchiveNameTest, FolderNamesGetABackslashBeforeRootRemoval) {
  EXPECT_EQ("d\\", Processed("d", true));
  EXPECT_EQ("d\\", Processed("d\\", true));
  EXPECT_EQ("", Processed("", true));
  EXPECT_EQ("", Processed("C:", true));  // "C:\" is a drive root
  EXPECT_EQ("share\\", Processed("share", true));
}

TEST(ArchiveNameTest, KeepAbsolutePathsStillCleans) {
  // Roots kept, but a leading backslash still goes: \\srv\share\x keeps no leading separators.
  EXPECT_EQ("C:\\d\\f", Processed("C:\\d\\f", false, false, true));
  EXPECT_EQ("srv\\share\\x", Processed("\\\\srv\\share\\x", false, false, true));
}

TEST(ArchiveNameTest, OemNamesAreConvertedToAnsi) {
  // 0x82 is e-acute in code page 850 and 0xE9 in Windows-1252.
  EXPECT_EQ("\xe9t\xe9", Processed("\x82t\x82", false, true));
}

// A longer stored name is cut, not refused: 400 letters come back as the first 270.
TEST(ArchiveNameTest, StoredLengthIsCappedAt270) {
  std::string longName(400, 'a');
  EXPECT_EQ(std::string(270, 'a'), Processed(longName));
}

TEST(ArchiveNameTest, CleanedNamesNeverLeaveTheFolder) {
  // Every name built from separators, dots and letters: no ".." part and no leading separator survives.
  const char alphabet[] = {'.', '\\', '/', 'a', ':'};
  // Lengths 1 to 6 over five characters give 5 + 25 + 125 + 625 + 3125 + 15625 = 19530 names.
  for (int length = 1; length <= 6; ++length) {
    int total = 1;
    for (int i = 0; i < length; ++i) total *= 5;
    for (int n = 0; n < total; ++n) {
      std::string raw;
      // Reads n as a base-5 number, lowest digit first, so each n yields a different name. For
      // length 2 and n = 7 the digits are 2 and 1, which makes a slash followed by a backslash.
      for (int i = 0, v = n; i < length; ++i, v /= 5) raw.push_back(alphabet[v % 5]);
      std::string name = Processed(raw);
      // The added separators let one search find a parent part at the start, in the middle or at
      // the end; a bare ".." becomes "\..\" and matches.
      std::string framed = "\\" + name + "\\";
      EXPECT_EQ(std::string::npos, framed.find("\\..\\")) << raw << " -> " << name;
      ASSERT_TRUE(name.empty() || name[0] != '\\') << raw << " -> " << name;
    }
  }
}

// The number replaces the extension and is padded to three digits but not cut to them, so 1000
// takes four. A dot in a folder name, as in "C:\dir.old\data", does not count as the start of an
// extension.
TEST(ArchiveNameTest, VolumeNames) {
  struct Case {
    const char* path;
    uint32_t k;
    const char* expected;
  } cases[] = {
      {"C:\\x\\setup.exe", 1, "C:\\x\\setup.001"},
      {"C:\\x\\setup.exe", 9, "C:\\x\\setup.009"},
      {"C:\\x\\setup.exe", 10, "C:\\x\\setup.010"},
      {"C:\\x\\setup.exe", 99, "C:\\x\\setup.099"},
      {"C:\\x\\setup.exe", 100, "C:\\x\\setup.100"},
      {"C:\\x\\setup.exe", 1000, "C:\\x\\setup.1000"},
      {"C:\\x\\setup.001", 2, "C:\\x\\setup.002"},
      {"data", 1, "data.001"},
      {"C:\\dir.old\\data", 1, "C:\\dir.old\\data.001"},
  };
  for (const Case& c : cases) {
    char out[kNameBufferSize];
    FormVolumeName(c.path, c.k, out);
    EXPECT_STREQ(c.expected, out) << c.path << " " << c.k;
  }
}

// Codes written as plain numbers pin the numeric values as well as the names, so renumbering the
// enumeration fails here.
TEST(ArchiveNameTest, ResultCodesHaveNamesMessagesAndExitCodes) {
  EXPECT_STREQ("CrcError", ResultCodeName(CrcError));
  EXPECT_STREQ("CRC error", ResultCodeMessage(static_cast<ResultCode>(28063)));
  EXPECT_STREQ("MissingPreviousVolume", ResultCodeName(static_cast<ResultCode>(28148)));
  EXPECT_STREQ("Unknown", ResultCodeName(static_cast<ResultCode>(12345)));
  // Every code a front end can meet, among them the three nothing here produces, and one unknown code.
  const struct {
    uint32_t code;
    int exitCode;
    bool outranksCrc;  // an entry's CRC verdict leaves it standing
    bool endsRun;      // ends an extraction that goes on after failed entries
  } cases[] = {
      {0, 0, false, false},         {28001, 9, true, true},       {28002, 5, true, false},
      {28003, 7, true, true},       {28004, 6, true, true},       {28005, 5, false, false},
      {28007, 8, false, false},     {28008, 8, false, false},     {28009, 5, false, false},
      {28048, 4, false, false},     {28062, 8, false, false},     {28063, 4, false, false},
      {28064, 8, false, false},     {28066, 8, true, false},      {28080, 4, false, false},
      {28082, 3, false, false},     {28089, 3, true, false},      {28118, 8, false, false},
      {28148, 8, false, false},     {28149, 8, true, false},      {12345, 8, false, false},
  };
  // In this table a code that ends the run also outranks the CRC verdict, but not the reverse:
  // 28002 outranks it and lets the run go on. The unknown 12345 gets exit code 8 and neither
  // property.
  for (const auto& c : cases) {
    const ResultCode code = static_cast<ResultCode>(c.code);
    EXPECT_EQ(c.exitCode, ExitCodeFor(code)) << c.code;
    EXPECT_EQ(c.outranksCrc, OutranksCrcVerdict(code)) << c.code;
    EXPECT_EQ(c.endsRun, EndsRunDespiteContinueOnError(code)) << c.code;
  }
}

}  // namespace
}  // namespace tka
