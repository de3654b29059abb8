// The extraction run through the process-wide archive object, and the callbacks the reader calls back
// into the shell with.
#ifndef TKA_SHELL_EXTRACTION_H
#define TKA_SHELL_EXTRACTION_H

#include <stdint.h>

#include "archive/tka_archive.h"

namespace tka {

// Opens the program file with the shell's callbacks installed and makes a pattern list holding pattern.
// On success the caller owns the list and closes the archive; on failure the archive is closed already.
ResultCode OpenOwnArchive(const char* pattern, PatternList** patterns);

// Extracts every entry below destination; the run's ResultCode.
ResultCode ExtractAll(const char* destination);
// Hands the archive object the shell's callback table.
void InstallCallbacks();
// Dispatches every message waiting for the thread's windows (so Cancel works during an extraction).
void PumpMessages();

}  // namespace tka

#endif
