// SourceTree: substitutes for names Windows-1252 cannot hold, and the walk that still reads such files
// by the names the system gives them.
#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#endif

#include <string>
#include <vector>

#include "packer/source_tree.h"
#include "packer/stored_stream.h"

namespace tka {
namespace {

TEST(PackerSourceTreeNames, SubstituteReplacesWhatWindows1252Lacks) {
  struct Case {
    const char* system;  // as the system holds it
    const char* ansi;    // as stored
  } const cases[] = {
      {"plain.txt", "plain.txt"},
      {"\xE3\x81\x82\xE3\x81\x84.txt", "__.txt"},                             // kana: one '_' a character
      {"\xF0\x9F\x98\x80 smile", "_ smile"},                                  // an emoji is one character
      {"caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xE2\x82\xAC", "caf\xE9 __ \x80"},  // what 1252 has stays
      {"\xC2\x81\xC2\x80", "\x81_"},       // U+0081 is the unassigned byte; U+0080 has no 1252 form
      {"bad\xFF\xFE.txt", "bad__.txt"},    // bytes that are not UTF-8: one each
      {"cut\xE3\x81", "cut__"},            // a sequence cut short
      {"\xC0\xAF\xED\xA0\x80", "_____"},   // an overlong '/' and an encoded surrogate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ansi);
    EXPECT_EQ(c.ansi, SourceTree::Substitute(c.system));
  }
}

TEST(PackerSourceTreeNames, UniqueCountsPastTakenNamesBeforeTheExtension) {
  const std::vector<std::string> taken = {"a.txt", "B_.TXT", "b_~2.txt", "_", ".__", "x.tar.gz", "\xC9t\xE9"};
  struct Case {
    const char* name;
    const char* unique;
  } const cases[] = {
      {"free_.txt", "free_.txt"},
      {"A.TXT", "A~2.TXT"},          // Windows compares without regard to case
      {"b_.txt", "b_~3.txt"},        // ~2 is taken as well
      {"_", "_~2"},                  // no extension
      {".__", ".__~2"},              // a leading dot starts no extension
      {"x.tar.gz", "x.tar~2.gz"},
      {"\xE9T\xC9", "\xE9T\xC9~2"},  // case folding of the code page's letters too
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.unique, SourceTree::Unique(c.name, taken));
  }
}

#ifndef _WIN32
// A folder made with the system's own calls: the names under test cannot pass through the platform
// layer's ANSI paths.
class PackerSourceTreeWalk : public ::testing::Test {
 protected:
  void SetUp() override {
    char name[] = "/tmp/tka-tree-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(name));
    root_ = name;
  }
  void TearDown() override {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }

  void Write(const std::string& name, const std::string& content) {
    const int fd = open((root_ + "/" + name).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0) << name;
    ASSERT_EQ(static_cast<ssize_t>(content.size()), write(fd, content.data(), content.size()));
    close(fd);
  }
  void Folder(const std::string& name) { ASSERT_EQ(0, mkdir((root_ + "/" + name).c_str(), 0755)) << name; }

  static std::string Read(const SourceItem& item) {
    StoredStream data(item.path);
    if (!data.Open()) return "<" + data.Error() + ">";
    std::string out;
    uint8_t buffer[256];
    while (size_t n = data.Read(buffer, sizeof buffer)) out.append(reinterpret_cast<char*>(buffer), n);
    return out;
  }

  std::string root_;
};

TEST_F(PackerSourceTreeWalk, NamesWithoutAnAnsiFormAreStoredUnderSubstitutesAndReadByTheirOwn) {
  Folder("src");
  Write("src/_.txt", "plain");
  Write("src/\xE3\x81\x82.txt", "kana a");   // both kana names become "_.txt", which is taken
  Write("src/\xE3\x81\x84.txt", "kana i");
  Write("src/BAD_", "upper");
  Write("src/bad\xFF", "not utf-8");         // "bad_" meets "BAD_" as Windows compares names
  Folder("src/\xF0\x9F\x98\x80");            // a folder, and what it holds
  Write("src/\xF0\x9F\x98\x80/in \xE6\x97\xA5.txt", "inside");
  ASSERT_EQ(0, symlink(".", (root_ + "/src/\xE3\x83\xAA\xE3\x83\xB3\xE3\x82\xAF").c_str()));
  ASSERT_EQ(0, symlink("gone", (root_ + "/src/link?").c_str()));

  SourceTree tree;
  tree.FollowLinks(true);
  ASSERT_TRUE(tree.Add(root_ + "/src")) << tree.Error();
  struct Expected {
    const char* name;
    const char* content;  // null for a folder
    const char* onDisk;   // the name as the system holds it, below root_
    bool renamed;
  } const expected[] = {
      {"src", nullptr, "src", false},
      {"src\\_", nullptr, "src/\xF0\x9F\x98\x80", true},
      {"src\\_\\in _.txt", "inside", "src/\xF0\x9F\x98\x80/in \xE6\x97\xA5.txt", true},
      {"src\\_~2.txt", "kana a", "src/\xE3\x81\x82.txt", true},
      {"src\\_~3.txt", "kana i", "src/\xE3\x81\x84.txt", true},
      {"src\\BAD_", "upper", "src/BAD_", false},
      {"src\\_.txt", "plain", "src/_.txt", false},
      {"src\\bad_~2", "not utf-8", "src/bad\xFF", true},
  };
  ASSERT_EQ(sizeof expected / sizeof expected[0], tree.Items().size());
  for (size_t i = 0; i < tree.Items().size(); ++i) {
    const SourceItem& item = tree.Items()[i];
    const Expected& e = expected[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.name, item.name);
    EXPECT_EQ(e.renamed, item.renamed);
    EXPECT_EQ(root_ + "/" + e.onDisk, item.shown);
    EXPECT_EQ(e.content == nullptr, item.isFolder);
    if (e.content != nullptr) {
      EXPECT_EQ(e.content, Read(item));
    }
    EntryInfo entry;
    std::string why;
    ASSERT_TRUE(tree.MakeEntry(item, &entry, &why)) << why;
    EXPECT_EQ(e.name, entry.name);
  }
  // Links are looked up by the names the system gives them, '?' and all.
  EXPECT_EQ((std::vector<std::string>{root_ + "/src/\xE3\x83\xAA\xE3\x83\xB3\xE3\x82\xAF: skipped, a link to a folder "
                                                  "that holds it (a loop)",
                                      root_ + "/src/link?: skipped, a link to nothing"}),
            tree.Warnings());
}

TEST_F(PackerSourceTreeWalk, PathsGivenInTheSystemsSpelling) {
  Folder("\xE6\x97\xA5");
  Write("\xE6\x97\xA5/a.txt", "a");
  Write("\xE6\x97\xA5/\xE6\x9C\xAC", "b");
  Write("_", "top");

  SourceTree tree;
  ASSERT_TRUE(tree.Add(root_ + "/_"));
  ASSERT_TRUE(tree.Add(kSystemPathPrefix + root_ + "/\xE6\x97\xA5/"));  // a folder, trailing '/' and all
  ASSERT_TRUE(tree.Add(kSystemPathPrefix + root_ + "/\xE6\x97\xA5/a.txt"));  // an ANSI name below one
  EXPECT_FALSE(tree.Add(kSystemPathPrefix + root_ + "/\xE6\x97\xA5/missing\xFF"));
  EXPECT_EQ(root_ + "/\xE6\x97\xA5/missing\xFF: no such file or folder", tree.Error());
  std::vector<std::string> names;
  for (const SourceItem& item : tree.Items()) names.push_back(item.name + (item.renamed ? " (renamed)" : ""));
  EXPECT_EQ((std::vector<std::string>{"_", "_~2 (renamed)", "_~2\\_ (renamed)", "_~2\\a.txt", "a.txt"}), names);
  EXPECT_EQ("b", Read(tree.Items()[2]));
  EXPECT_EQ("a", Read(tree.Items()[4]));
}
#endif

}  // namespace
}  // namespace tka
