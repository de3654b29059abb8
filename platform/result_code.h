// Result codes: 0 for success, failures in 28001-28149. Every layer reports with them; the archive object
// stores the code of its running operation, and callers read it with LastResult.
#ifndef TKA_PLATFORM_RESULT_CODE_H
#define TKA_PLATFORM_RESULT_CODE_H

#include <stdint.h>

namespace tka {

enum ResultCode : uint32_t {
  Ok = 0,
  Cancelled = 28001,
  FileError = 28002,
  OutOfMemory = 28003,
  WriteError = 28004,
  // Nothing here produces the next three; a front end maps them all the same (exit code, final message).
  ForeignFileError = 28005,
  RunFailed = 28007,
  BadArgument = 28008,
  ForeignFileError2 = 28009,
  UnsupportedMethod = 28048,
  WouldOverwriteArchive = 28058,
  WrongPassword = 28062,
  CrcError = 28063,
  UnsupportedVersion = 28064,
  NotSupported = 28066,
  BadData = 28080,
  ForeignNotAnArchive = 28082,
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
const char* ResultCodeName(ResultCode code);
// A short message in plain words ("CRC error"), for tools that report a failure on one line.
const char* ResultCodeMessage(ResultCode code);
// The process exit code of a run that ended with this code (0, 3-9).
int ExitCodeFor(ResultCode code);

// A code that says the data could not be had or written, rather than that it was wrong: an entry's CRC
// verdict (CrcError, WrongPassword) does not replace it.
bool OutranksCrcVerdict(ResultCode code);
// A code that ends an extraction run even when the options ask to go on after a failed entry.
bool EndsRunDespiteContinueOnError(ResultCode code);

}  // namespace tka

#endif
