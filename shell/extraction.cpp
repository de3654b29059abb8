/*
 * Extracts the archive inside the program's own file through the shared Session.archive, which
 * calls back into the shell's prompts and progress display. ExtractAll has OpenOwnArchive open it
 * and build the pattern list, then sets the options and extracts. A failed open has already closed
 * the archive, so its caller just returns the code.
 */
#include "shell/extraction.h"

#include <windows.h>

#include <string.h>

#include "archive/tka_archive.h"
#include "platform/path.h"
#include "platform/text.h"
#include "shell/prompts.h"
#include "shell/sfx_session.h"

namespace tka {

// Handles what is waiting and returns without blocking, so windows can respond during long work.
void PumpMessages() {
  MSG message;
  while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
}

void InstallCallbacks() {
  ExtractCallbacks table;
  // Callbacks not assigned below stay null.
  memset(&table, 0, sizeof table);
  table.onEntryStart = OnEntryStart;
  table.onFilePassword = OnFilePassword;
  table.onArchivePassword = OnArchivePassword;
  table.onProgress = OnProgress;
  table.onOverwrite = OnOverwrite;
  table.onNextVolume = OnNextVolume;
  Session.archive->SetCallbacks(&table);
}

ResultCode OpenOwnArchive(const char* pattern, PatternList** patterns) {
  TkaArchive& archive = *Session.archive;
  *patterns = nullptr;
  InstallCallbacks();
  archive.Open(Session.ownPath);
  ResultCode r = archive.LastResult();
  if (r != Ok) {
    archive.Close();
    return r;
  }
  Session.archivePasswordKnown = true;
  InstallCallbacks();
  *patterns = archive.NewList(kPatternListKind);
  if (*patterns == nullptr) {
    archive.Close();
    return OutOfMemory;
  }
  archive.AddPattern(*patterns, pattern);
  return Ok;
}

ResultCode ExtractAll(const char* destination) {
  TkaArchive& archive = *Session.archive;
  PatternList* patterns;
  ResultCode r = OpenOwnArchive("*.*", &patterns);
  if (r != Ok) return r;
  ExtractOptions options;
  memset(&options, 0, sizeof options);
  options.size = sizeof options;
  options.usePaths = 1;
  TextCopy(options.destination, destination, sizeof options.destination);
  RemoveBackslash(options.destination);
  options.ignoreAuthenticityFailure = 1;
  archive.SetOptions(kExtractOptionsType, &options);
  archive.Extract(patterns, nullptr, nullptr);
  // Read before the clean-up, so the caller gets the extraction's code whatever FreeList and Close
  // do.
  r = archive.LastResult();
  archive.FreeList(patterns);
  archive.Close();
  return r;
}

}  // namespace tka
