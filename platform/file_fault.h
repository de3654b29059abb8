// Faults on purpose: a seam through which tests make the file primitives fail as a sick disk would. A
// plan installed with SetFileFaults is consulted by FileOpen, FileRead, FileWrite and FileClose; with no
// plan installed (the only state outside tests) each of them pays one pointer test. Builds that define
// TKA_NO_FILE_FAULTS (the stub) have no seam at all.
//
// Dependencies: platform/file.h.
// Interface: fill a FileFaults, SetFileFaults(&plan), run the code under test, SetFileFaults(nullptr);
// the counters in the plan then tell how many calls were seen, so a first run without a fault can
// measure where the faults of the next runs go.
#ifndef TKA_PLATFORM_FILE_FAULT_H
#define TKA_PLATFORM_FILE_FAULT_H

#include <stdint.h>

#include "platform/file.h"

namespace tka {

enum FileFault : uint32_t {
  kNoFault = 0,
  kShortWrite = 1,  // that write stores half of the bytes and reports that count; later writes succeed
  kDiskFull = 2,    // that write stores half of the bytes, then fails as on a full disk; so do all later writes
  kShortRead = 3,   // that read delivers half of the bytes; later reads find the end of the file
  kReadError = 4,   // that read and all later ones fail as on a device error
};

struct FileFaults {
  // Set by the test. Counted are the calls on files opened under this name part (compared without
  // regard to case; null: every file), and of those reads only the ones that fetch the byte at
  // readOffset (negative: every read). The Nth counted call (from 1) fails; 0: none.
  const char* name;
  uint32_t writeNumber;
  FileFault writeFault;
  uint32_t readNumber;
  FileFault readFault;
  int64_t readOffset;
  uint32_t openNumber;  // that open fails as if the file had gone

  // Kept by the primitives.
  uint32_t writes;
  uint32_t reads;
  uint32_t opens;
  uint32_t injected;  // faults delivered so far, later writes and reads of a lasting fault included
  bool writeBroken;   // a lasting write fault has begun
  bool readBroken;    // a lasting read fault has begun
  FileHandle file;    // the latest file opened under name
};

// A plan with nothing to fail: every call is counted, none fails.
void ClearFileFaults(FileFaults* plan);
// Installs a plan (its counters restart) or, with null, removes it.
void SetFileFaults(FileFaults* plan);

extern FileFaults* ActiveFileFaults;
#ifdef TKA_NO_FILE_FAULTS
inline bool FileFaultsActive() { return false; }
#else
inline bool FileFaultsActive() { return ActiveFileFaults != nullptr; }
#endif

// For the primitives, called only while a plan is installed.
// Before an open: true when it must fail (the caller reports the file as missing).
bool FaultOpen(const char* path);
// After a successful open.
void NoteOpened(const char* path, FileHandle file);
void NoteClosed(FileHandle file);
// Before a read or write of count bytes: the count to hand to the system (the whole count, half of it,
// or 0) and in *fault the fault being delivered. After the system call the primitive reports kDiskFull
// and kReadError as failures with the system's error code, and kShortRead (count 0) as the end of the file.
uint32_t FaultTransfer(bool write, FileHandle file, uint32_t count, FileFault* fault);

}  // namespace tka

#endif
