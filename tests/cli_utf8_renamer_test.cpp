// After an extraction on a UTF-8 system, the Windows-1252 names the reader wrote become UTF-8 names.
#include <gtest/gtest.h>

#ifndef _WIN32

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "cli/console.h"
#include "cli/utf8_renamer.h"

namespace tka {
namespace {

// The tests run on real files named by raw bytes, in a temporary directory made anew for each one.
// Read gives "<missing>" for a file it cannot open, so a lost file shows up as a plain text
// mismatch.
class CliUtf8Renamer : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable array and
    // root_ is taken from it only afterwards.
    char pattern[] = "/tmp/tka-renamer.XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(pattern));
    root_ = pattern;
  }
  void TearDown() override { ASSERT_EQ(0, system(("rm -rf '" + root_ + "'").c_str())); }

  void Write(const std::string& rel, const std::string& text) {
    FILE* f = fopen((root_ + "/" + rel).c_str(), "wb");
    ASSERT_NE(nullptr, f);
    fputs(text.c_str(), f);
    fclose(f);
  }
  std::string Read(const std::string& rel) {
    FILE* f = fopen((root_ + "/" + rel).c_str(), "rb");
    if (f == nullptr) return "<missing>";
    char buffer[256];
    const size_t n = fread(buffer, 1, sizeof buffer, f);
    fclose(f);
    return std::string(buffer, n);
  }
  bool Exists(const std::string& rel) {
    struct stat st;
    // lstat looks at the name itself and does not follow a link, so a dangling link would still
    // count as existing.
    return lstat((root_ + "/" + rel).c_str(), &st) == 0;
  }
  void Mkdir(const std::string& rel) { ASSERT_EQ(0, mkdir((root_ + "/" + rel).c_str(), 0777)); }

  std::string root_;
};

TEST_F(CliUtf8Renamer, RenamesEveryComponentDeepestFirst) {
  // What the reader leaves: "d\xE9j\xE0\\caf\xE9.txt" and "d\xE9j\xE0\\plain.txt" and "ascii\\\xFC.txt".
  Mkdir("d\xE9j\xE0");
  Write("d\xE9j\xE0/caf\xE9.txt", "cafe");
  Write("d\xE9j\xE0/plain.txt", "plain");
  Mkdir("ascii");
  Write("ascii/\xFC.txt", "ue");
  // The destination ends in a backslash here and has none in the next test; both forms must match
  // the added paths.
  Utf8Renamer renamer(root_ + "\\", false);
  // The directory is added before its files. Renaming it at once would make their 1252 paths
  // stale, so its turn has to come after theirs.
  renamer.Add(root_ + "\\d\xE9j\xE0\\");
  renamer.Add(root_ + "\\d\xE9j\xE0\\caf\xE9.txt");
  renamer.Add(root_ + "\\d\xE9j\xE0\\plain.txt");
  renamer.Add(root_ + "\\ascii\\\xFC.txt");
  renamer.Finish();
  EXPECT_TRUE(renamer.Warnings().empty());
  EXPECT_EQ("cafe", Read("d\xC3\xA9j\xC3\xA0/caf\xC3\xA9.txt"));
  EXPECT_EQ("plain", Read("d\xC3\xA9j\xC3\xA0/plain.txt"));
  EXPECT_EQ("ue", Read("ascii/\xC3\xBC.txt"));
  EXPECT_FALSE(Exists("d\xE9j\xE0"));
}

TEST_F(CliUtf8Renamer, ExistingUtf8ItemsAreMergedKeptOrReplaced) {
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace);
    // Both rounds share root_, so what the first one left is cleared before the second builds the
    // same start.
    ASSERT_EQ(0, system(("rm -rf '" + root_ + "'/*").c_str()));
    // An earlier extraction left the UTF-8 names; this one wrote the same entries under 1252 names.
    Mkdir("\xC3\xA9t\xC3\xA9");
    Write("\xC3\xA9t\xC3\xA9/old.txt", "old");
    Write("\xC3\xA9t\xC3\xA9/caf\xC3\xA9.txt", "before");
    Mkdir("\xE9t\xE9");
    Write("\xE9t\xE9/caf\xE9.txt", "after");
    Write("\xE9t\xE9/new.txt", "new");
    Utf8Renamer renamer(root_, replace);
    // Only the two files are added, yet their parent directory has to be merged and disappear as
    // well.
    renamer.Add(root_ + "\\\xE9t\xE9\\caf\xE9.txt");
    renamer.Add(root_ + "\\\xE9t\xE9\\new.txt");
    renamer.Finish();
    EXPECT_EQ("old", Read("\xC3\xA9t\xC3\xA9/old.txt"));
    EXPECT_EQ("new", Read("\xC3\xA9t\xC3\xA9/new.txt"));
    EXPECT_EQ(replace ? "after" : "before", Read("\xC3\xA9t\xC3\xA9/caf\xC3\xA9.txt"));
    EXPECT_EQ(replace ? 0u : 1u, renamer.Warnings().size());
    EXPECT_FALSE(Exists("\xE9t\xE9")) << "nothing is left under the 1252 name";
  }
}

TEST_F(CliUtf8Renamer, LeavesPathsOutsideTheDestinationAndAsciiNamesAlone) {
  Write("\xE9.txt", "x");
  Utf8Renamer renamer(root_ + "/sub", false);
  renamer.Add(root_ + "\\\xE9.txt");  // not below the destination
  renamer.Finish();
  EXPECT_TRUE(Exists("\xE9.txt"));
}

}  // namespace
}  // namespace tka

#endif
