// The extraction run through the process-wide archive object, and the callbacks the reader calls back
// into the shell with.
#ifndef TKA_SHELL_EXTRACTION_H
#define TKA_SHELL_EXTRACTION_H

#include <stdint.h>

namespace tka {

// Extracts every entry below destination; the run's ResultCode.
uint32_t ExtractAll(const char* destination);
// Hands the archive object the shell's callback table.
void InstallCallbacks();
// Dispatches every message waiting for the thread's windows (so Cancel works during an extraction).
void PumpMessages();

}  // namespace tka

#endif
