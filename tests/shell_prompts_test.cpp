// The stub's prompts where no window is needed: which catalogue texts may be handed to FormatMessageA,
// the completion of the next-volume folder, the answers the callbacks give from remembered state, the
// progress bar's text and the placing of windows.
// Windows only, like the shell.
#ifdef _WIN32
#include <windows.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>

#include "archive/tka_archive.h"
#include "shell/main_dialog.h"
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

// A popup window of the given size, or null where the system offers no windows.
HWND MakePopup(int width, int height) {
  return CreateWindowExA(0, "STATIC", "", WS_POPUP, 5, 5, width, height, nullptr, nullptr,
                         GetModuleHandleA(nullptr), nullptr);
}

TEST_F(ShellCallbacks, ProgressBarTextAndPercentage) {
  HWND bar = MakePopup(200, 20);
  if (bar == nullptr) GTEST_SKIP() << "no windows here";
  SetWindowTextA(bar, "own text");
  Session.progressPrevious = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(bar, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(ProgressBarProc)));
  EXPECT_EQ(1, SendMessageA(bar, WM_SETTEXT, 42, reinterpret_cast<LPARAM>("readme.txt")));
  EXPECT_STREQ("readme.txt (42 %)", Session.progressText);
  EXPECT_EQ(42, Session.progressPercent);
  SendMessageA(bar, WM_SETTEXT, 100, 0);
  EXPECT_STREQ("100 %", Session.progressText);
  // The control keeps its own text.
  char own[32] = "";
  GetWindowTextA(bar, own, sizeof own);
  EXPECT_STREQ("own text", own);
  DestroyWindow(bar);
}

TEST(ShellWindows, CenterWindowKeepsTheWindowOnTheScreen) {
  const int screenWidth = GetSystemMetrics(SM_CXSCREEN);
  const int screenHeight = GetSystemMetrics(SM_CYSCREEN);
  HWND small = MakePopup(100, 50);
  HWND huge = MakePopup(screenWidth + 300, screenHeight + 200);
  if (small == nullptr || huge == nullptr) GTEST_SKIP() << "no windows here";
  RECT r;
  CenterWindow(small, nullptr);
  GetWindowRect(small, &r);
  EXPECT_EQ((screenWidth - 100) / 2, r.left);
  EXPECT_EQ((screenHeight - 50) / 2, r.top);
  // Larger than the screen: the top left corner stays visible.
  CenterWindow(huge, nullptr);
  GetWindowRect(huge, &r);
  EXPECT_EQ(0, r.left);
  EXPECT_EQ(0, r.top);
  // Over a parent at the right edge: pushed back onto the screen.
  SetWindowPos(huge, nullptr, screenWidth - 60, 10, 120, 40, SWP_NOZORDER | SWP_NOACTIVATE);
  CenterWindow(small, huge);
  GetWindowRect(small, &r);
  EXPECT_EQ(screenWidth - 100, r.left);
  EXPECT_EQ(10 + (40 - 50) / 2, r.top);
  DestroyWindow(small);
  DestroyWindow(huge);
}

}  // namespace
}  // namespace tka
#endif
