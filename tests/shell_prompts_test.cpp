// The stub's prompts where no window is needed: which catalogue texts may be handed to FormatMessageA,
// the completion of the next-volume folder, and the answers the callbacks give from remembered state.
// Windows only, like the shell.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "archive/tka_archive.h"
#include "shell/message_catalogue.h"
#include "shell/prompts.h"
#include "shell/sfx_session.h"

namespace tka {
namespace {

TEST(ShellPrompts, MessageFitsArguments) {
  struct Case {
    const char* format;
    const char* kinds;
    bool fits;
  };
  const Case cases[] = {
      {"%3!d! bytes\\nmodified on %1, %2", "ssd", true},
      {"%3!u! KB %1 %2", "ssd", true},
      {"plain text, 100%% sure%n", "ssd", true},
      {"This folder already contains '%1'.", "s", true},
      {"%1!s! and %1", "s", true},
      {"%2", "s", false},           // only one argument
      {"%12", "ssd", false},        // two digits: argument 12
      {"%3", "ssd", false},         // a number read as a text
      {"%1!d!", "ssd", false},      // a text read as a number
      {"%3!*d!", "ssd", false},     // width from the next argument
      {"%3!I64d!", "ssd", false},   // 64 bits of a 32-bit argument
      {"%1!ls!", "s", false},       // a wide text
      {"%3!d", "ssd", false},       // no closing mark
      {"%3!-8ld! ok", "ssd", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.fits, MessageFitsArguments(c.format, c.kinds)) << c.format;
  }
}

TEST(ShellPrompts, CompleteVolumeFolder) {
  struct Case {
    const char* typed;
    const char* result;
  };
  const char* start = "C:\\Setup\\";
  const Case cases[] = {
      {"E", "E:\\"},
      {"E:", "E:\\"},
      {"", "C:\\Setup\\"},
      {"c:\\setup\\", "c:\\setup\\"},  // the start folder in other letters: as typed
      {"D:\\Disk2", "D:\\Disk2"},
  };
  for (const Case& c : cases) {
    char folder[kPathSize];
    strcpy(folder, c.typed);
    CompleteVolumeFolder(folder, start);
    EXPECT_STREQ(c.result, folder) << "typed '" << c.typed << "'";
  }
}

class ShellCallbacks : public ::testing::Test {
 protected:
  void SetUp() override { memset(&Session, 0, sizeof Session); }
  void TearDown() override { memset(&Session, 0, sizeof Session); }
};

TEST_F(ShellCallbacks, RememberedPasswordsAreCutTo249Characters) {
  const std::string stored(271, 'p');
  strcpy(Session.filePassword, stored.c_str());
  char answer[kPathSize];
  memset(answer, 'x', sizeof answer);
  // A different password was in use: the stored one is offered without asking.
  EXPECT_EQ(1, OnFilePassword(nullptr, "", answer, "\\a.txt"));
  EXPECT_EQ(stored.substr(0, 249), answer);

  strcpy(Session.archivePassword, stored.c_str());
  Session.archivePasswordKnown = true;
  memset(answer, 'x', sizeof answer);
  EXPECT_EQ(1, OnArchivePassword(nullptr, "anything", answer, "setup.exe"));
  EXPECT_EQ(stored.substr(0, 249), answer);
}

TEST_F(ShellCallbacks, CancelRefusesEveryQuestion) {
  Session.cancelRequested = true;
  Session.overwriteAll = true;
  strcpy(Session.filePassword, "secret");
  Session.archivePasswordKnown = true;
  char buffer[kPathSize] = "C:\\x\\a.001";
  FindData existing;
  memset(&existing, 0, sizeof existing);
  EXPECT_EQ(0, OnEntryStart(nullptr, "\\a.txt", "C:\\x\\a.txt"));
  EXPECT_EQ(0, OnProgress(nullptr, 50, 10));
  EXPECT_EQ(0, OnFilePassword(nullptr, "", buffer, "a.txt"));
  EXPECT_EQ(0, OnArchivePassword(nullptr, "", buffer, "a.exe"));
  EXPECT_EQ(CancelAll, OnOverwrite(nullptr, &existing, &existing));
  EXPECT_EQ(0, OnNextVolume(nullptr, buffer, 0, 2, 2));
  EXPECT_EQ(0, Session.entryCount);
}

TEST_F(ShellCallbacks, EntriesAreCountedAndReplaceAllAsksNothing) {
  EXPECT_EQ(1, OnEntryStart(nullptr, "\\docs\\readme.txt", "C:\\x\\docs\\readme.txt"));
  EXPECT_EQ(1, OnEntryStart(nullptr, "\\docs", "C:\\x\\docs"));
  EXPECT_EQ(2, Session.entryCount);
  EXPECT_STREQ("docs", Session.currentName);
  Session.overwriteAll = true;
  FindData existing;
  memset(&existing, 0, sizeof existing);
  EXPECT_EQ(Replace, OnOverwrite(nullptr, &existing, &existing));
}

}  // namespace
}  // namespace tka
#endif
