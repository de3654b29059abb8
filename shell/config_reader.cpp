/*
 * Finds the settings block inside the running program's own file and turns it into the global
 * Config and Session the shell works from. ReadConfigBlock needs Session.ownPath set beforehand.
 * It searches for the header, passes the language text through a temporary file to the message
 * catalogue, and reads the settings from where that copy left the file position, so these steps
 * cannot be reordered. ApplyStartupMode then derives the run's paths and flags. Each failure shows
 * its message and returns its code.
 */
#include "shell/config_reader.h"

#include <windows.h>

#include <stdlib.h>
#include <string.h>

#include "archive/sfx_config.h"
#include "platform/file.h"
#include "platform/path.h"
#include "platform/text.h"
#include "shell/folder_placeholder.h"
#include "shell/message_catalogue.h"
#include "shell/sfx_session.h"

namespace tka {

namespace {

const int64_t kSmallHostLimit = 16777216;

uint32_t ReadSetting(void* user, void* buffer, uint32_t count) {
  return FileReadUpTo(*static_cast<FileHandle*>(user), buffer, count);
}

// Copies the language text to the temporary file through the search buffer; stops early at the end of
// the program file (the catalogue check then fails on what is missing).
void CopyLanguageText(FileHandle from, FileHandle to, uint32_t length, uint8_t* buffer, uint32_t bufferSize) {
  // With 10 bytes to copy and a buffer of 4, the steps are 4, 4 and 2.
  while (length > 0) {
    const uint32_t step = length < bufferSize ? length : bufferSize;
    const uint32_t got = FileReadUpTo(from, buffer, step);
    if (got == 0 || FileWrite(to, buffer, got) != got) return;
    length -= got;
  }
}

// What the settings mean for the run, by start-up mode.
void ApplyStartupMode() {
  if (Config.mode == kSfxModeNormal) {
    SplitRunCommand(Config.runCommand, Session.runParameters);
    char expanded[kPathSize] = "";
    // An unresolvable placeholder leaves the destination as stored; the run then fails on that folder.
    if (ExpandFolderPlaceholder(Config.destination, expanded) && expanded[0] != 0) {
      TextCopy(Config.destination, expanded, sizeof Config.destination);
    }
    // Tested after the placeholder step, so only a destination stored empty falls back to the
    // program's own folder.
    if (Config.destination[0] == 0) {
      CopyFolderPart(Session.ownPath, Config.destination, sizeof Config.destination);
      RemoveBackslash(Config.destination);
    }
    Session.overwriteAll = Config.overwriteWithoutAsking != 0 || Config.unattended != 0;
  } else if (Config.mode == kSfxModeAltCommand) {
    SplitRunCommand(Config.altCommand, Session.runParameters);
    // The first command has already been split, so the copy carries no parameters. A second
    // command of its own loses its parameters to a scratch buffer, because Session.runParameters
    // holds those of the first.
    if (Config.altCommand2[0] == 0) {
      TextCopy(Config.altCommand2, Config.altCommand, sizeof Config.altCommand2);
    } else {
      char dropped[kPathSize];
      SplitRunCommand(Config.altCommand2, dropped);
    }
    Session.overwriteAll = true;
  }
}

}  // namespace

int ShowStartupError(int code) {
  const char* text;
  switch (code) {
    case kStartupNoMemory:
      text = "Zuwenig Speicher.\n\nInsufficient memory.";
      break;
    case kStartupNoTemp:
      text = "Der Zugriff auf den Temp-Ordner wurde verweigert.\n\nCould not access temp directory.";
      break;
    case kStartupNoLanguage:
      text = "Kann Metadaten f\xFCr Spracheinstellungen nicht finden.\n\n"
             "Could not locate meta data for language settings.";
      break;
    default:
      text = "Kann Metadaten nicht finden.\n\nCould not locate meta data.";
      break;
  }
  MessageBoxA(nullptr, text, "Error", MB_OK | MB_ICONEXCLAMATION);
  return code;
}

// "setup.exe|/s" leaves "setup.exe" in command and puts "/s" in parameters; later bars stay in the
// parameters.
void SplitRunCommand(char* command, char* parameters) {
  char* bar = strchr(command, '|');
  if (bar == nullptr) return;
  TextCopy(parameters, bar + 1, kPathSize);
  *bar = 0;
}

int ReadConfigBlock() {
  memset(&Config, 0, sizeof Config);
  FileHandle file = FileOpen(Session.ownPath, "rb");
  if (file == InvalidFile()) return ShowStartupError(kStartupNoBlock);
  const int64_t fileSize = FileSize(file);
  uint32_t window = kSfxSearchWindow;
  // A failed FileSize (-1) gives an empty window. At least one byte is still allocated, since
  // malloc(0) may return null and would look like lack of memory.
  if (fileSize < static_cast<int64_t>(window)) window = fileSize > 0 ? static_cast<uint32_t>(fileSize) : 0;
  uint8_t* buffer = static_cast<uint8_t*>(malloc(window > 0 ? window : 1));
  if (buffer == nullptr) {
    FileClose(file);
    return ShowStartupError(kStartupNoMemory);
  }
  uint32_t got = 0;
  if (FileSeek(file, kSfxSearchStart, SeekBegin) == static_cast<int64_t>(kSfxSearchStart)) {
    got = FileReadUpTo(file, buffer, window);
  }
  uint32_t textLength = 0;
  const int64_t at = FindSfxConfigHeader(buffer, got, &textLength);
  if (at < 0) {
    free(buffer);
    FileClose(file);
    return ShowStartupError(kStartupNoBlock);
  }

  char tempFolder[kPathSize];
  char tempName[kPathSize];
  FileHandle temp = InvalidFile();
  if (GetTempFolder(tempFolder, sizeof tempFolder) &&
      MakeTempName(tempFolder, ".~cx", tempName, sizeof tempName)) {
    temp = CreateForWrite(tempName);
  }
  if (temp == InvalidFile()) {
    free(buffer);
    FileClose(file);
    return ShowStartupError(kStartupNoTemp);
  }
  // at counts from the start of the search window, not of the file, so the window's start is added
  // back.
  const int64_t textStart = static_cast<int64_t>(kSfxSearchStart) + at + kSfxHeaderSize;
  if (FileSeek(file, textStart, SeekBegin) == textStart) {
    // The search results are already in at and textLength, so the buffer can be overwritten.
    CopyLanguageText(file, temp, textLength, buffer, got);
  }
  FileClose(temp);
  free(buffer);
  const bool loaded = LoadMessageCatalogue(tempName);
  // The language file is removed on failure too, so no start-up leaves it behind.
  FileDelete(tempName);
  if (!loaded) {
    FileClose(file);
    return ShowStartupError(kStartupNoLanguage);
  }
  // Reading goes on directly behind the language text, where the copy stopped.
  ReadSfxSettings(ReadSetting, &file, &Config);
  FileClose(file);

  Session.smallHost = fileSize <= kSmallHostLimit;
  ApplyStartupMode();
  Session.noticePending = Config.noticeText[0] != 0;
  return 0;
}

}  // namespace tka
