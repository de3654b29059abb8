/*
 * Runs the path helpers over tables of backslash paths and compares text results character by
 * character. A test that edits in place first copies its row into a fresh buffer, since the helper
 * overwrites what it is given. Rows cover drive, UNC, relative and empty paths, and null is passed
 * separately after the tables. The remaining checks pin the size limits: what is cut, what is left
 * alone and what is refused.
 */
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "platform/path.h"

namespace tka {
namespace {

// In the rows below, folder and name joined give back path, so the split loses nothing: "a:" and
// "b:c" make "a:b:c". The extension is found separately, in the whole path.
struct SplitCase {
  const char* path;
  const char* name;
  const char* folder;
  const char* extension;  // null when there is none
};

TEST(PlatformPath, SplitsNameFolderAndExtension) {
  const SplitCase cases[] = {
      {"C:\\x\\y.txt", "y.txt", "C:\\x\\", ".txt"},
      {"C:file.txt", "file.txt", "C:", ".txt"},
      {"file.txt", "file.txt", "", ".txt"},
      {"C:\\dir.old\\file", "file", "C:\\dir.old\\", ".old\\file"},
      {"C:\\dir\\", "", "C:\\dir\\", nullptr},
      {"\\\\srv\\share\\a.b.c", "a.b.c", "\\\\srv\\share\\", ".c"},
      {"a:b:c", "b:c", "a:", nullptr},
      {"", "", "", nullptr},
  };
  // "C:\dir.old\file" shows that the extension search does not stop at a backslash: the last dot
  // is in the folder, so the result is ".old\file" although the name has no dot.
  for (const SplitCase& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_STREQ(c.name, NamePart(c.path));
    char out[kPathSize];
    EXPECT_EQ(out, CopyNamePart(c.path, out, sizeof(out)));
    EXPECT_STREQ(c.name, out);
    EXPECT_EQ(out, CopyFolderPart(c.path, out, sizeof(out)));
    EXPECT_STREQ(c.folder, out);
    const char* extension = FindExtension(c.path);
    if (c.extension == nullptr) {
      EXPECT_EQ(nullptr, extension);
    } else {
      ASSERT_NE(nullptr, extension);
      EXPECT_STREQ(c.extension, extension);
    }
  }
  // A bare nullptr has no character type of its own; the cast makes the argument a const char*.
  EXPECT_EQ(nullptr, NamePart(static_cast<const char*>(nullptr)));
  EXPECT_EQ(nullptr, FindExtension(static_cast<const char*>(nullptr)));
}

TEST(PlatformPath, CopiesAreBoundedAndMayShareTheBuffer) {
  char buffer[kPathSize] = "C:\\folder\\name.ext";
  // Source and output are the same array here. The folder is a prefix of the path, so the result
  // is the old text cut after its last backslash.
  EXPECT_STREQ("C:\\folder\\", CopyFolderPart(buffer, buffer, sizeof(buffer)));

  char small[6];
  // The filler makes a missing terminator visible. Six bytes hold five characters and the NUL, so
  // "C:\folder\" comes out as "C:\fo".
  memset(small, 'X', sizeof(small));
  CopyFolderPart("C:\\folder\\name", small, sizeof(small));
  EXPECT_STREQ("C:\\fo", small);
  CopyNamePart("C:\\folder\\longname", small, sizeof(small));
  EXPECT_STREQ("longn", small);

  char cleared[8] = "old";
  EXPECT_EQ(nullptr, CopyNamePart(nullptr, cleared, sizeof(cleared)));
  EXPECT_STREQ("", cleared);
  // The call before has emptied the buffer, so the old text is put back; otherwise the next check
  // would pass even if nothing were cleared.
  strcpy(cleared, "old");
  EXPECT_EQ(nullptr, CopyFolderPart(nullptr, cleared, sizeof(cleared)));
  EXPECT_STREQ("", cleared);
}

// The path is edited in place: the text from the last dot on gives way to the new extension, or
// the extension is appended when there is no dot. An empty extension therefore just removes the
// old one.
TEST(PlatformPath, ReplaceExtension) {
  struct Case {
    const char* path;
    const char* extension;
    const char* result;
  } const cases[] = {
      {"C:\\a\\arc.tka", ".001", "C:\\a\\arc.001"},
      {"C:\\a\\arc", ".001", "C:\\a\\arc.001"},
      {"C:\\a\\arc.tka", "", "C:\\a\\arc"},
      {"C:\\a\\arc", "", "C:\\a\\arc"},
      // The last dot anywhere counts, also one in a folder name.
      {"C:\\v1.2\\arc", ".001", "C:\\v1.001"},
  };
  for (const Case& c : cases) {
    char path[kPathSize];
    strcpy(path, c.path);
    EXPECT_TRUE(ReplaceExtension(path, c.extension));
    EXPECT_STREQ(c.result, path) << c.path << " + " << c.extension;
  }
  EXPECT_FALSE(ReplaceExtension(nullptr, ".x"));

  // Appending stays within 272 bytes.
  char full[kPathSize];
  // With no dot in the text, the extension is appended: 269 + 4 = 273 characters, of which 271 fit
  // beside the NUL. Only ".0" arrives, yet the result is true, so true does not mean that the
  // whole extension fitted.
  memset(full, 'a', 269);
  full[269] = 0;
  EXPECT_TRUE(ReplaceExtension(full, ".001"));
  EXPECT_EQ(271u, strlen(full));
  EXPECT_EQ(".0", std::string(full + 269));
}

// Each row strips one path repeatedly until the call fails. A trailing backslash counts as a step
// of its own, "C:\a\b\" becoming "C:\a\b", while the backslash of "C:\" stays and ends the
// sequence.
TEST(PlatformPath, StripLastComponentSequences) {
  struct Case {
    const char* start;
    std::vector<const char*> steps;  // texts after each successful strip, then it fails
  } const cases[] = {
      {"C:\\a\\b", {"C:\\a", "C:\\"}},
      {"\\\\srv\\share\\dir", {"\\\\srv\\share", "\\\\srv", "\\\\"}},
      {"name", {""}},
      {"C:name", {"C:"}},
      {"C:\\a\\b\\", {"C:\\a\\b", "C:\\a", "C:\\"}},
      {"\\a\\b", {"\\a", "\\"}},
      {"a\\b", {"a", ""}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.start);
    char path[kPathSize];
    strcpy(path, c.start);
    for (const char* step : c.steps) {
      // Each step works on the result of the one before, so a failure ends the test here.
      ASSERT_TRUE(StripLastComponent(path));
      EXPECT_STREQ(step, path);
    }
    // A failing strip must leave the text as it was, so the copy is taken just before the call.
    std::string before = path;
    EXPECT_FALSE(StripLastComponent(path));
    EXPECT_EQ(before, path);
  }
  EXPECT_FALSE(StripLastComponent(nullptr));
}

// Where there is a root, root and rest joined give the path again; without one, the rest is the
// whole path. A path is itself a root exactly when it has a root and an empty rest, so
// "\\server\share" is one and "\\server\share\" is not.
TEST(PlatformPath, Roots) {
  struct Case {
    const char* path;
    bool isRoot;
    const char* root;  // null: RootOf fails
    const char* rest;  // StripRoot
  } const cases[] = {
      {"C:\\", true, "C:\\", ""},
      {"C:\\a\\b", false, "C:\\", "a\\b"},
      {"\\", true, "\\", ""},
      {"\\dir\\f", false, "\\", "dir\\f"},
      {"\\\\", true, "\\\\", ""},
      {"\\\\server", true, "\\\\server", ""},
      {"\\\\server\\share", true, "\\\\server\\share", ""},
      {"\\\\server\\share\\", false, "\\\\server\\share", "\\"},
      {"\\\\srv\\share\\dir\\f", false, "\\\\srv\\share", "\\dir\\f"},
      {"a\\b", false, nullptr, "a\\b"},
      {"C:name", false, nullptr, "C:name"},
      {"C:", false, nullptr, "C:"},
      {"C:\\\\", false, "C:\\", "\\"},
      {"x:\\", true, "x:\\", ""},
      {"", false, nullptr, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(c.isRoot, IsRootPath(c.path));
    // The old text shows that a failing RootOf empties its output instead of leaving it alone.
    char out[kPathSize] = "garbage";
    EXPECT_EQ(c.root != nullptr, RootOf(c.path, out, sizeof(out)));
    EXPECT_STREQ(c.root != nullptr ? c.root : "", out);
    // StripRoot is handed the same buffer, so the root has to be compared before this call.
    EXPECT_STREQ(c.rest, StripRoot(c.path, out, sizeof(out)));
  }
  EXPECT_FALSE(IsRootPath(nullptr));
  char out[8] = "garbage";
  EXPECT_FALSE(RootOf(nullptr, out, sizeof(out)));
  EXPECT_STREQ("", out);
}

// The result is a zero-based index, while backslashes are counted from 1. When there are fewer
// than asked for, it is the length of the text: "C:\a\b" has two, so asking for the third or ninth
// gives 6.
TEST(PlatformPath, NthBackslash) {
  EXPECT_EQ(2u, NthBackslash("C:\\a\\b", 1));
  EXPECT_EQ(4u, NthBackslash("C:\\a\\b", 2));
  EXPECT_EQ(6u, NthBackslash("C:\\a\\b", 3));
  EXPECT_EQ(6u, NthBackslash("C:\\a\\b", 9));
  // Where MakePath starts for a UNC path: after server and share.
  EXPECT_EQ(13u, NthBackslash("\\\\srv\\share\\a\\b", 5));
  // A result of 0 has several meanings: a backslash at the very start, as here, an empty text, or
  // null.
  EXPECT_EQ(0u, NthBackslash("\\\\srv", 1));
  EXPECT_EQ(0u, NthBackslash("", 1));
  EXPECT_EQ(0u, NthBackslash(nullptr, 1));
}

// RemoveBackslash goes by length, not by meaning: up to three characters are left alone, which
// keeps "C:\" a root. AddBackslash leaves an empty path empty, so it does not turn into the root
// "\".
TEST(PlatformPath, AddAndRemoveBackslash) {
  struct Case {
    const char* path;
    const char* added;
    const char* removed;
  } const cases[] = {
      {"C:\\", "C:\\", "C:\\"},
      {"C:\\a\\", "C:\\a\\", "C:\\a"},
      {"C:\\a", "C:\\a\\", "C:\\a"},
      {"", "", ""},
      {"\\", "\\", "\\"},
      {"ab\\", "ab\\", "ab\\"},  // three characters keep their backslash
      {"abc\\", "abc\\", "abc"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    char path[kPathSize];
    strcpy(path, c.path);
    EXPECT_EQ(path, AddBackslash(path));
    EXPECT_STREQ(c.added, path);
    strcpy(path, c.path);
    EXPECT_EQ(path, RemoveBackslash(path));
    EXPECT_STREQ(c.removed, path);
  }
  EXPECT_EQ(nullptr, AddBackslash(nullptr));
  EXPECT_EQ(nullptr, RemoveBackslash(nullptr));

  // 270 characters take a backslash; 271 would not fit it with the NUL; 272 and more are refused.
  std::string text(270, 'a');
  // Larger than the limit under test, because 272 characters and their NUL must fit in here.
  char buffer[400];
  strcpy(buffer, text.c_str());
  EXPECT_EQ(buffer, AddBackslash(buffer));
  EXPECT_EQ(271u, strlen(buffer));
  text.assign(271, 'a');
  strcpy(buffer, text.c_str());
  // The pointer comes back although nothing was added, so a non-null result does not promise a
  // trailing backslash.
  EXPECT_EQ(buffer, AddBackslash(buffer));
  EXPECT_EQ(text, buffer);
  text.assign(272, 'a');
  strcpy(buffer, text.c_str());
  EXPECT_EQ(nullptr, AddBackslash(buffer));
  EXPECT_EQ(text, buffer);
}

TEST(PlatformPath, SlashesToBackslashes) {
  // An array and not a pointer to a literal, because the text is changed in place. Slashes are
  // replaced one for one, so "//" becomes two backslashes.
  char text[] = "a/b\\c//d/";
  SlashesToBackslashes(text);
  EXPECT_STREQ("a\\b\\c\\\\d\\", text);
  SlashesToBackslashes(nullptr);
}

// Matching is case-sensitive and must use up the whole name. '?' takes exactly one character and
// '*' a run that may be empty. For "abcabd" and "*b?", the 'b' at index 1 leaves "abd" over after
// '?', so the match has to move on to the 'b' at index 4.
TEST(PlatformPath, WildcardMatch) {
  struct Case {
    const char* name;
    const char* pattern;
    bool match;
  } const cases[] = {
      {"readme", "*.*", true},
      {"readme", "*", true},
      {"abc", "a?c", true},
      {"ac", "a?c", false},
      {"a.b.txt", "*.txt", true},
      {"a.b.txt", "*.b", false},
      {"ABC", "abc", false},
      {"x", "**", false},
      {"a*b", "**b", true},  // the second '*' must appear literally
      {"", "*", true},
      {"", "*.*", true},
      {"", "", true},
      {"", "?", false},
      {"", "*a", false},
      {"a", "", false},
      {"data.001", "data.0??", true},
      {"data.01", "data.0??", false},
      {"abcabd", "*b?", true},
      {"abcabd", "a*d", true},
      {"abcabd", "a*c", false},
      {"file", "file*.*", true},  // "*.*" matches also a rest without a dot
      {"x.tka", "*?tka", true},
      {"TK", "T?*", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.match, WildcardMatch(c.name, c.pattern)) << '"' << c.name << "\" vs \"" << c.pattern << '"';
  }
  EXPECT_FALSE(WildcardMatch(nullptr, "*"));
  EXPECT_FALSE(WildcardMatch("a", nullptr));
}

}  // namespace
}  // namespace tka
