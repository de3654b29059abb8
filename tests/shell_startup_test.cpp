// The stub's start-up pieces: run command, folder placeholders, catalogue texts and formats, and the
// configuration block read from a program file. Windows only, like the shell.
#ifdef _WIN32
#include <windows.h>

#include <shlobj.h>

#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "archive/sfx_config.h"
#include "platform/file.h"
#include "platform/path.h"
#include "shell/config_reader.h"
#include "shell/folder_placeholder.h"
#include "shell/message_catalogue.h"
#include "shell/sfx_session.h"

namespace tka {
namespace {

// EXPECT is used here and in WriteTempFile because gtest's ASSERT macros need a function that
// returns void; a failure is recorded and the test runs on. Callers append a name straight to the
// result, so it has to end with a backslash.
std::string TempFolder() {
  char folder[kPathSize];
  EXPECT_TRUE(GetTempFolder(folder, sizeof folder));
  return folder;
}

// The file stays on disk after the return; each caller deletes it once the code under test has
// read it.
std::string WriteTempFile(const char* extension, const std::string& bytes) {
  char path[kPathSize];
  EXPECT_TRUE(MakeTempName(TempFolder().c_str(), extension, path, sizeof path));
  FileHandle f = FileOpen(path, "w");
  EXPECT_NE(InvalidFile(), f);
  EXPECT_EQ(bytes.size(), FileWrite(f, bytes.data(), static_cast<uint32_t>(bytes.size())));
  FileClose(f);
  return path;
}

// A complete catalogue; `change` replaces one line of [data] (an empty text drops the key).
std::string CatalogueIni(int changed = -1, const std::string& line = "") {
  std::string text = "[description]\r\n0=Test\r\n[data]\r\n";
  for (int i = 0; i < kCatalogueSize; ++i) {
    // The default of -1 equals no index, so every key is written. CatalogueIni(73) leaves key 73
    // out, while CatalogueIni(5, "5 =") keeps the key but gives it no value.
    if (i == changed) {
      if (!line.empty()) text += line + "\r\n";
      continue;
    }
    // The signature notice needs its four %s for the catalogue to load; the other entries are
    // plain, such as "7=Text 7".
    text += std::to_string(i) + "=" + (i == kTextSignatureNotice ? "%s %s %s %s" : "Text " + std::to_string(i)) + "\r\n";
  }
  return text;
}

TEST(ShellStartup, SplitRunCommand) {
  struct Case {
    const char* command;
    const char* program;
    const char* parameters;
  };
  // Only the first bar splits, so "a.exe|b|c" leaves "b|c" as parameters, and blanks around the
  // bar stay on both sides.
  const Case cases[] = {
      {"setup.exe|/q /x", "setup.exe", "/q /x"},
      {"setup.exe", "setup.exe", ""},
      {"a.exe | b", "a.exe ", " b"},
      {"a.exe|b|c", "a.exe", "b|c"},
      {"|x", "", "x"},
  };
  for (const Case& c : cases) {
    // SplitRunCommand cuts the command in place, so it gets a writable copy. The parameters start
    // empty so that the case without a bar has a defined text to compare.
    char command[kPathSize];
    char parameters[kPathSize] = "";
    strcpy(command, c.command);
    SplitRunCommand(command, parameters);
    EXPECT_STREQ(c.program, command) << c.command;
    EXPECT_STREQ(c.parameters, parameters) << c.command;
  }
}

TEST(ShellStartup, ExpandFolderPlaceholder) {
  const std::string temp = TempFolder();  // ends with a backslash
  char windows[MAX_PATH];
  GetWindowsDirectoryA(windows, sizeof windows);
  char appData[kPathSize];
  ASSERT_TRUE(ResolveFolder(CSIDL_APPDATA, appData, sizeof appData));
  // The expected texts below append the rest directly, so the folder must end in a backslash.
  AddBackslash(appData);
  struct Case {
    std::string text;
    std::string expanded;
  };
  // A placeholder counts only at the start of the text and in any letter case. Whether none, one
  // or two backslashes follow it, exactly one ends up after the folder. Unknown names pass through
  // unchanged, and that still counts as success.
  const Case cases[] = {
      {"%Temp%\\x", temp + "x"},
      {"%temp%\\\\Setup", temp + "Setup"},
      {"%APPDATA%\\Tools", std::string(appData) + "Tools"},
      {"%appdata%Tools", std::string(appData) + "Tools"},
      {"%Windows%", std::string(windows) + "\\"},
      {"C:\\%Temp%", "C:\\%Temp%"},
      {"%Unknown%\\a", "%Unknown%\\a"},
      {"D:\\Setup", "D:\\Setup"},
  };
  for (const Case& c : cases) {
    char out[kPathSize] = "";
    EXPECT_TRUE(ExpandFolderPlaceholder(c.text.c_str(), out)) << c.text;
    EXPECT_STREQ(c.expanded.c_str(), out) << c.text;
  }
  // An empty text succeeds without touching the output, which the preset "kept" makes visible.
  char out[kPathSize] = "kept";
  EXPECT_TRUE(ExpandFolderPlaceholder("", out));
  EXPECT_STREQ("kept", out);
  char unknown[kPathSize];
  EXPECT_FALSE(ResolveFolder(9999, unknown, sizeof unknown));
  // A value that cannot be read gives the default.
  char value[kPathSize];
  EXPECT_FALSE(ReadRegistryText(HKEY_CURRENT_USER, "Software\\No Such Key 4711", "x", "fallback", value,
                                sizeof value));
  EXPECT_STREQ("fallback", value);
}

TEST(ShellCatalogue, UnescapeAndCount) {
  struct Case {
    const char* stored;
    const char* shown;
  };
  // A stored \n becomes CR LF, two characters for two, and \t shrinks to one, so the text never
  // grows in its buffer. A backslash does not escape another: in the second case the first one
  // stays and the second forms the line break with the n.
  const Case cases[] = {
      {"line 1\\nline 2", "line 1\r\nline 2"},
      {"a\\\\nb", "a\\\r\nb"},
      {"tab\\there", "tab\there"},
      {"pC:\\DOS", "pC:\\DOS"},
      {"no \\r escape", "no \\r escape"},
      {"ends with \\", "ends with \\"},
  };
  for (const Case& c : cases) {
    char text[64];
    strcpy(text, c.stored);
    UnescapeText(text);
    EXPECT_STREQ(c.shown, text) << c.stored;
  }
  EXPECT_EQ(4, CountStringPlaceholders("%s %s %s %s"));
  // The count is literal: %% is not treated as an escape, and the capital %S below is not counted,
  // which gives three instead of four.
  EXPECT_EQ(1, CountStringPlaceholders("%%s"));
  EXPECT_EQ(3, CountStringPlaceholders("%s %S %s %s"));
}

TEST(ShellCatalogue, FormatsReadOnlyTheArgumentsPassed) {
  struct Case {
    const char* format;
    const char* kinds;
    bool fits;
  };
  // Each letter of kinds is one argument in order, s for a text and u for an unsigned 32-bit
  // number. A format may use fewer arguments but may not swap or exceed them, and 64-bit
  // conversions are refused because they would read past a 32-bit argument.
  const Case cases[] = {
      {"Start '%s' after extracting.", "s", true},
      {"%s: %lu Datei(en)", "su", true},
      {"%s only", "su", true},  // fewer is fine
      {"no placeholder", "s", true},
      {"100%% of %s", "s", true},
      {"%-20.5s|%08lX", "su", true},
      {"%lu before %s", "su", false},
      {"%s %s", "s", false},
      {"%s", "u", false},
      {"%c", "s", false},
      {"%llu", "u", false},
      {"%I64d", "u", false},
      {"%s %s %s %s %d", "ssss", false},
      {"%n and %p are not conversions here", "", true},
      {"trailing %", "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(c.fits, FormatFitsArguments(c.format, c.kinds)) << c.format;

  // Catalogue is shared by all tests and the replacements are local arrays, so the old pointer
  // must be back before this function returns. An ASSERT in between could leave early and skip
  // that.
  char* saved = Catalogue.text[kTextOtherError];
  char good[] = "Fehler (%u) in %s.";
  char hostile[] = "%s %s %s %s";
  char out[64];
  Catalogue.text[kTextOtherError] = good;
  FormatCatalogue(kTextOtherError, out, sizeof out, 28064u, "setup.exe");
  EXPECT_STREQ("Fehler (28064) in setup.exe.", out);
  Catalogue.text[kTextOtherError] = hostile;
  // The first %s would take the number 28064 as a pointer; the format does not fit, so its text
  // comes out unformatted.
  FormatCatalogue(kTextOtherError, out, sizeof out, 28064u, "setup.exe");
  EXPECT_STREQ("%s %s %s %s", out);
  Catalogue.text[kTextOtherError] = saved;
}

TEST(ShellCatalogue, LoadChecksEveryEntry) {
  struct Case {
    const char* what;
    std::string text;
    bool loads;
  };
  const Case cases[] = {
      {"complete", CatalogueIni(), true},
      {"key 73 missing", CatalogueIni(73), false},
      {"key 5 empty", CatalogueIni(5, "5 ="), false},
      {"entry 34 with five %s", CatalogueIni(34, "34=%s %s %s %s %s"), false},
      {"entry 34 with %S", CatalogueIni(34, "34=%s %S %s %s"), false},
      {"no language name", "[data]\r\n0=x\r\n", false},
  };
  for (const Case& c : cases) {
    const std::string path = WriteTempFile(".ini", c.text);
    EXPECT_EQ(c.loads, LoadMessageCatalogue(path.c_str())) << c.what;
    FileDelete(path.c_str());
  }
  // Covers the clean-up of a value: blanks around it and before the equals sign are dropped, and
  // \n is unescaped.
  const std::string path = WriteTempFile(".ini", CatalogueIni(14, "14 =  Two\\nlines "));
  ASSERT_TRUE(LoadMessageCatalogue(path.c_str()));
  FileDelete(path.c_str());
  EXPECT_STREQ("Two\r\nlines", Catalogue[kTextInstruction]);
}

TEST(ShellCatalogue, LongValuesAreCut) {
  const std::string path = WriteTempFile(".ini", CatalogueIni(15, "15=" + std::string(3000, 'x')));
  ASSERT_TRUE(LoadMessageCatalogue(path.c_str()));
  FileDelete(path.c_str());
  // An overlong value is shortened rather than refused: 2047 characters plus the terminator make
  // 2048 bytes.
  EXPECT_EQ(2047u, strlen(Catalogue[kTextHelp]));
}

// A program file: 50000 bytes of stub, the block, a few archive bytes.
std::string ProgramFile(const SfxConfig& config) {
  const std::string text = CatalogueIni();
  // The block is sized first from the same text length and config, then filled; both calls must
  // get the same values.
  std::vector<uint8_t> block(SfxConfigBlockSize(static_cast<uint32_t>(text.size()), config));
  WriteSfxConfigBlock(text.data(), static_cast<uint32_t>(text.size()), config, block.data(), block.size());
  return std::string(50000, 'S') + std::string(block.begin(), block.end()) + "-tka-";
}

TEST(ShellStartup, ReadConfigBlockByMode) {
  struct Case {
    const char* what;
    uint32_t mode;
    const char* destination;
    uint32_t overwrite;
    const char* runCommand;   // after start-up
    const char* parameters;
    const char* altCommand2;
    bool overwriteAll;
  };
  // Mode 0 splits the run command. Mode 2 leaves it whole, takes "alt" from altCommand as the
  // parameters, cuts altCommand2 to "b.exe" and sets overwriteAll although the stored flag is 0.
  // Mode 1 splits nothing and ignores a flag of 1.
  const Case cases[] = {
      {"mode 0, empty destination", 0, "", 0, "setup.exe", "/q /x", "b.exe|p", false},
      {"mode 0, placeholder", 0, "%Temp%\\out", 1, "setup.exe", "/q /x", "b.exe|p", true},
      {"mode 2", 2, "%Temp%\\out", 0, "setup.exe|/q /x", "alt", "b.exe", true},
      {"mode 1", 1, "%Temp%\\out", 1, "setup.exe|/q /x", "", "b.exe|p", false},
  };
  for (const Case& c : cases) {
    SfxConfig config;
    memset(&config, 0, sizeof config);
    config.mode = c.mode;
    strcpy(config.destination, c.destination);
    strcpy(config.runCommand, "setup.exe|/q /x");
    strcpy(config.altCommand, "a.exe|alt");
    strcpy(config.altCommand2, "b.exe|p");
    strcpy(config.noticeText, "Notice");
    config.overwriteWithoutAsking = c.overwrite;
    const std::string path = WriteTempFile(".exe", ProgramFile(config));
    // Clears what the previous case left, such as parameters and overwriteAll; ownPath must be set
    // afterwards, since it names the program file to read.
    memset(&Session, 0, sizeof Session);
    strcpy(Session.ownPath, path.c_str());
    ASSERT_EQ(0, ReadConfigBlock()) << c.what;
    FileDelete(path.c_str());
    EXPECT_STREQ(c.runCommand, Config.runCommand) << c.what;
    EXPECT_STREQ(c.parameters, Session.runParameters) << c.what;
    EXPECT_STREQ(c.altCommand2, Config.altCommand2) << c.what;
    EXPECT_EQ(c.overwriteAll, Session.overwriteAll) << c.what;
    EXPECT_TRUE(Session.smallHost);
    EXPECT_TRUE(Session.noticePending);
    EXPECT_STREQ("Text 0", Catalogue[kTextOkButton]);
    std::string destination = c.destination;
    // In mode 0 an empty destination becomes the program's own folder without the closing
    // backslash, and a placeholder is expanded. In modes 1 and 2 the stored "%Temp%\out" stays as
    // it is.
    if (c.mode == 0 && destination.empty()) {
      char folder[kPathSize];
      CopyFolderPart(path.c_str(), folder, sizeof folder);
      RemoveBackslash(folder);
      destination = folder;
    } else if (c.mode == 0) {
      destination = TempFolder() + "out";
    }
    EXPECT_STREQ(destination.c_str(), Config.destination) << c.what;
  }
  // The language file lives only during start-up.
  FindData found;
  // The pattern covers the whole temp folder, so the check also needs it to hold no such file from
  // elsewhere.
  EXPECT_FALSE(FindFile((TempFolder() + "*.~cx").c_str(), &found));
}

}  // namespace
}  // namespace tka

#endif
