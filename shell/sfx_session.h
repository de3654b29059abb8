// The shell's process-wide state: the configuration read at start-up (SfxConfig), the run-time state
// (SfxSession) and the archive object every operation goes through. One of each per process.
#ifndef TKA_SHELL_SFX_SESSION_H
#define TKA_SHELL_SFX_SESSION_H

#include <windows.h>

#include <stdint.h>

#include "archive/sfx_config.h"
#include "archive/tka_archive.h"
#include "platform/file.h"
#include "platform/path.h"

namespace tka {

struct SfxSession {
  char ownPath[kPathSize];           // the program file
  HINSTANCE instance;                // for dialogs and icons
  HWND mainDialog;                   // owner of every prompt; 0 in unattended runs
  TkaArchive* archive;               // the process-wide archive object
  char runParameters[kPathSize];     // of the program started after extraction
  bool smallHost;                    // program file of at most 16 MiB: pre-check at once
  bool noticePending;
  bool overwriteAll;                 // answer every overwrite question with replace
  bool cancelRequested;
  bool precheckDone;
  bool archivePasswordKnown;
  ResultCode result;                 // of the run
  int32_t entryCount;                // entries the reader announced
  int32_t renamedCount;              // of them, placed under another name (device names)
  char currentName[kPathSize];
  int32_t progressPercent;
  char progressText[kPathSize];
  WNDPROC progressPrevious;          // the static control's own procedure, under ProgressBarProc
  char filePassword[kPathSize];
  char archivePassword[kPathSize];
  char filePasswordFile[kPathSize];
  char archivePasswordFile[kPathSize];
  FindData existingFile;
  FindData incomingFile;
  char bytesFormat[kPathSize];       // size lines of the overwrite question
  char kbFormat[kPathSize];
  char volumeFolder[kPathSize];
  char volumePrompt[2048];
  char signatureText[2048];
};

extern SfxConfig Config;
extern SfxSession Session;

}  // namespace tka

#endif
