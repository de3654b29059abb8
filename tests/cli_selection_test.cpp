// Which entries the patterns of a command line select: depth, anchoring, folders, case, exclusions and
// list files.
#include <gtest/gtest.h>

#include <stdio.h>

#include <string>
#include <vector>

#include "cli/selection.h"

namespace tka {
namespace {

const char* const kNames[] = {
    "a.txt",        "README",          "docs\\",         "docs\\b.txt", "docs\\old\\", "docs\\old\\c.TXT",
    "other\\",      "other\\docs\\",   "other\\docs\\d.txt", "other\\x.bin", "notes.txt\\", "notes.txt\\y.bin",
    "\xC4rger.txt",  // Ärger.txt
};

// The names a selection takes, joined by spaces.
std::string Selected(const std::vector<std::string>& includes, const std::vector<std::string>& excludes) {
  NameSelection selection;
  std::string error;
  EXPECT_TRUE(selection.SetIncludes(includes, &error)) << error;
  EXPECT_TRUE(selection.SetExcludes(excludes, &error)) << error;
  std::string text;
  for (const char* name : kNames) {
    if (selection.Selects(name)) text += (text.empty() ? "" : " ") + std::string(name);
  }
  return text;
}

TEST(CliSelection, PatternsSelectAsDocumented) {
  struct Case {
    std::vector<std::string> includes;
    std::vector<std::string> excludes;
    const char* selected;
  } const cases[] = {
      // A name alone matches at any depth; a folder it matches brings its contents.
      {{"*.txt"}, {}, "a.txt docs\\b.txt docs\\old\\c.TXT other\\docs\\d.txt notes.txt\\ notes.txt\\y.bin \xC4rger.txt"},
      {{"b.txt"}, {}, "docs\\b.txt"},
      {{"docs"}, {}, "docs\\ docs\\b.txt docs\\old\\ docs\\old\\c.TXT other\\docs\\ other\\docs\\d.txt"},
      // A separator anchors at the top; "dir/" and "dir/*" mean the folder with its contents.
      {{"docs/*.txt"}, {}, "docs\\b.txt"},
      {{"docs/"}, {}, "docs\\ docs\\b.txt docs\\old\\ docs\\old\\c.TXT"},
      {{"docs\\*"}, {}, "docs\\ docs\\b.txt docs\\old\\ docs\\old\\c.TXT"},
      {{"./a.txt"}, {}, "a.txt"},
      {{"/other/docs"}, {}, "other\\docs\\ other\\docs\\d.txt"},
      {{"*/docs/*.txt"}, {}, "other\\docs\\d.txt"},
      // Case does not count, for Windows-1252 letters too; "*.*" takes names without a dot.
      {{"C.TXT", "\xC3\xA4rger.TXT"}, {}, "docs\\old\\c.TXT \xC4rger.txt"},
      {{"*.*"}, {"*.txt", "*.bin"}, "README docs\\ docs\\old\\ other\\ other\\docs\\"},
      {{"?.txt"}, {}, "a.txt docs\\b.txt docs\\old\\c.TXT other\\docs\\d.txt"},
      {{"r*e"}, {}, "README"},
      {{"*ea*m*"}, {}, "README"},
      // Exclusions win over inclusions, folders with their contents.
      {{}, {"docs", "*.bin"}, "a.txt README other\\ notes.txt\\ \xC4rger.txt"},
      {{"*.txt"}, {"old"}, "a.txt docs\\b.txt other\\docs\\d.txt notes.txt\\ notes.txt\\y.bin \xC4rger.txt"},
      {{"nothing"}, {}, ""},
  };
  for (const Case& c : cases) {
    std::string label;
    for (const std::string& p : c.includes) label += p + " ";
    for (const std::string& p : c.excludes) label += "-x " + p + " ";
    EXPECT_EQ(c.selected, Selected(c.includes, c.excludes)) << label;
  }
}

TEST(CliSelection, ListFilesAndUnmatchedPatterns) {
  const std::string list = testing::TempDir() + "tka_selection_list.txt";
  FILE* file = fopen(list.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  fputs("\xEF\xBB\xBF# patterns\r\nb.txt\r\n\r\nmissing.txt\n*.bin", file);
  fclose(file);
  NameSelection selection;
  std::string error;
  ASSERT_TRUE(selection.SetIncludes({"@" + list, "README"}, &error)) << error;
  EXPECT_FALSE(selection.SelectsAll());
  std::string text;
  for (const char* name : kNames) {
    if (selection.Selects(name)) text += std::string(name) + " ";
  }
  EXPECT_EQ("README docs\\b.txt other\\x.bin notes.txt\\y.bin ", text);
  EXPECT_EQ(std::vector<std::string>{"missing.txt"}, selection.Unmatched());
  remove(list.c_str());

  EXPECT_FALSE(selection.SetIncludes({"@" + list}, &error));
  EXPECT_NE(error.find("cannot read the list file"), std::string::npos) << error;
  EXPECT_FALSE(selection.SetExcludes({"\xE6\x97\xA5.txt"}, &error));  // a CJK character
  EXPECT_NE(error.find("Windows-1252"), std::string::npos) << error;
  EXPECT_TRUE(NameSelection().SelectsAll());
}

}  // namespace
}  // namespace tka
