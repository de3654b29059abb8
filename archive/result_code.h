// Result codes of the archive object: 0 for success, failures in 28001-28149. Operations store the code in
// the object; callers read it with LastResult.
#ifndef TKA_ARCHIVE_RESULT_CODE_H
#define TKA_ARCHIVE_RESULT_CODE_H

#include <stdint.h>

namespace tka {

enum ResultCode : uint32_t {
  Ok = 0,
  Cancelled = 28001,
  FileError = 28002,
  OutOfMemory = 28003,
  WriteError = 28004,
  RunFailed = 28007,
  BadArgument = 28008,
  UnsupportedMethod = 28048,
  WouldOverwriteArchive = 28058,
  WrongPassword = 28062,
  CrcError = 28063,
  UnsupportedVersion = 28064,
  NotSupported = 28066,
  BadData = 28080,
  NotAnArchive = 28089,
  NoHeaderEncryptionKind = 28113,
  AuthenticityMalformed = 28117,
  AuthenticityFailed = 28118,
  AuthenticityBufferTooSmall = 28125,
  AuthenticityDecodeFailed = 28127,
  MissingPreviousVolume = 28148,
  NoVolumeCallback = 28149,
};

// The code's name as written above ("CrcError"); "Unknown" for a code not in the table.
const char* ResultCodeName(uint32_t code);
// A short message in plain words ("CRC error"), for tools that report a failure on one line.
const char* ResultCodeMessage(uint32_t code);
// The process exit code of a run that ended with this code (0, 3-9).
int ExitCodeFor(uint32_t code);

}  // namespace tka

#endif
