/*
 * Carries a run from its result to its exit code. The unattended path extracts, starts the
 * configured program and returns silently; the dialog path ends with a failure message or a
 * summary. Session.result links the steps: extraction sets it, Launch replaces it when the program
 * cannot start, and ExitCodeFor turns it into the exit code last.
 */
#include "shell/unattended_run.h"

#include <windows.h>

#include <shellapi.h>

#include "platform/file.h"
#include "platform/path.h"
#include "platform/result_code.h"
#include "platform/text.h"
#include "shell/extraction.h"
#include "shell/message_catalogue.h"
#include "shell/sfx_session.h"

namespace tka {

namespace {

const size_t kMessageSize = 2048;

// Runs a program with the verb "open" while `folder` is the current folder; 28007 when it cannot start.
void Launch(HWND owner, const char* folder, const char* program) {
  char saved[kPathSize] = "";
  GetCurrentFolder(saved, sizeof saved);
  // The current folder belongs to the whole process, so the earlier one is put back after the
  // start, whether it succeeded or not.
  SetCurrentFolder(folder);
  const HINSTANCE started =
      ShellExecuteA(owner, "open", program, Session.runParameters, nullptr, SW_SHOW);
  // ShellExecuteA reports success by a value above 32; the handle type is only a form.
  if (reinterpret_cast<INT_PTR>(started) <= 32) Session.result = RunFailed;
  SetCurrentFolder(saved);
}

}  // namespace

int RunUnattended() {
  Session.result = ExtractAll(Config.destination);
  if (Session.result == Ok && Config.runCommand[0] != 0) StartProgram();
  // Computed after the launch, so a program that could not start shows in the exit code.
  return ExitCodeFor(Session.result);
}

void StartProgram() {
  // With destination "C:\out" and command "bin\setup.exe", folder is "C:\out" and program
  // "C:\out\bin\setup.exe". Config.destination itself is left with its closing backslash.
  RemoveBackslash(Config.destination);
  char folder[kPathSize];
  TextCopy(folder, Config.destination, sizeof folder);
  AddBackslash(Config.destination);
  char program[kPathSize];
  TextCopy(program, Config.destination, sizeof program);
  TextAppend(program, Config.runCommand, sizeof program);
  Launch(GetDesktopWindow(), folder, program);
}

// With destination "C:\out" and command "bin\setup.exe" this starts "setup.exe" in "C:\out\bin".
// The caller's text is not changed.
void StartProgram(const char* destination) {
  char path[kPathSize];
  TextCopy(path, destination, sizeof path);
  AddBackslash(path);
  TextAppend(path, Config.runCommand, sizeof path);
  char folder[kPathSize];
  CopyFolderPart(path, folder, sizeof folder);
  RemoveBackslash(folder);
  char name[kPathSize];
  CopyNamePart(Config.runCommand, name, sizeof name);
  Launch(Session.mainDialog, folder, name);
}

int ShowResultMessage() {
  char text[kMessageSize];
  CatalogueText index = kCatalogueSize;  // a text that needs no formatting, else formatted into text
  switch (Session.result) {
    case Cancelled: index = kTextCancelled; break;
    case FileError: index = kTextAccessDenied; break;
    case OutOfMemory: index = kTextOutOfMemory; break;
    case WriteError: index = kTextDiskFull; break;
    case WrongPassword: index = kTextPasswordProtected; break;
    case CrcError: index = kTextCrcError; break;
    case BadData: index = kTextBadData; break;
    case 28082:
    case NotAnArchive: index = kTextNotAnArchive; break;
    case RunFailed: {
      char name[kPathSize];
      CopyNamePart(Config.runCommand, name, sizeof name);
      FormatCatalogue(kTextRunFailed, text, sizeof text, name);
      break;
    }
    default:
      FormatCatalogue(kTextOtherError, text, sizeof text, Session.result, NamePart(Session.ownPath));
      break;
  }
  if (index != kCatalogueSize) TextCopy(text, Catalogue[index], sizeof text);
  MessageBoxA(nullptr, text, nullptr, MB_OK);
  return ExitCodeFor(Session.result);
}

int FinishDialogRun() {
  if (Session.result != Ok) return ShowResultMessage();
  // No summary when a program was configured or no entry was announced.
  if (Config.runCommand[0] != 0 || Session.entryCount <= 0) return 0;
  char text[kMessageSize];
  if (Session.renamedCount > 0) {
    // Entries placed under another name are the run's warnings: the summary with the count of them.
    FormatCatalogue(kTextWarningsSummary, text, sizeof text, static_cast<uint32_t>(Session.entryCount), 0u,
                    static_cast<uint32_t>(Session.renamedCount));
  } else {
    FormatCatalogue(kTextSummary, text, sizeof text, NamePart(Session.ownPath),
                    static_cast<uint32_t>(Session.entryCount));
  }
  MessageBoxA(nullptr, text, Catalogue[kTextInformationCaption], MB_OK | MB_ICONINFORMATION);
  return 0;
}

}  // namespace tka
